#pragma once
// Fuzz entries of the launcher core: each takes one input, must never crash or
// hang, and checks the properties of its parser. The result is empty when they
// hold, otherwise it says which one failed.
//
//  records: the input read as manifest.json and as current.json; a record that
//           is accepted, written and read back is equal to itself.
//  link:    the input read as a command-line link; a link's own result reads
//           back as itself.
//  zip:     the input is a package (raw zip bytes when it starts with "PK",
//           otherwise a recipe of hostile entries) installed from a loopback
//           server; nothing is ever written outside the staging folder, which
//           becomes the version's folder on success and is gone on failure.
//  zip_reader: the input read by the zip reader as an archive, every entry to its
//           end (a few MiB at most); nothing more than not crashing or looping.

#include <cstddef>
#include <cstdint>
#include <string>

namespace trovane::fuzz {

std::string records(const std::uint8_t* data, std::size_t size);
std::string link(const std::uint8_t* data, std::size_t size);
std::string zip(const std::uint8_t* data, std::size_t size);
std::string zip_reader(const std::uint8_t* data, std::size_t size);

// The zip built from a recipe (exposed so that tests can start from recipes).
std::string zip_from_recipe(const std::uint8_t* data, std::size_t size);

}  // namespace trovane::fuzz
