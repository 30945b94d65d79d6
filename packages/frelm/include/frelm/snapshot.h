// What an element looked like before a change, kept by the document for the restyle
// invalidation: its state bits and its attributes in the engine's attribute form.
#pragma once

#include <frelm/atom.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace frelm {

/// An attribute value as the engine keeps it: plain text, one atom (id), or a token
/// list with its text (class).
struct SnapshotAttrValue {
    enum class Kind : std::uint8_t { Plain, Atom, TokenList };
    Kind kind = Kind::Plain;
    std::string text;            // Plain and TokenList
    frelm::Atom atom;            // Atom
    std::vector<frelm::Atom> tokens;  // TokenList
};

struct SnapshotAttribute {
    Atom local_name;
    Atom ns;  // the prefix is not carried
    SnapshotAttrValue value;
};

struct ElementSnapshot {
    std::optional<std::uint64_t> state;                      // ElementState bits before the change
    std::optional<std::vector<SnapshotAttribute>> attributes;  // attributes before the change
    std::vector<Atom> changed_attributes;                    // local names of attributes set or removed since
};

}  // namespace frelm
