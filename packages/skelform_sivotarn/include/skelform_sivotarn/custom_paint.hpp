#pragma once
// The process-wide registry of custom paint sources, and the BGRA pixel swap.

#include <skelform_sivotarn/scene.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace skelform_sivotarn {

// The source registered under the id, or none. Creates the empty registry on first use.
std::shared_ptr<CustomPaintSource> lookup_custom_paint_source(std::uint64_t id);

// A copy with the first and third byte of every complete four-byte group exchanged
// (BGRA to RGBA and back); a trailing partial group is copied unchanged.
std::vector<std::uint8_t> swap_red_blue(std::span<const std::uint8_t> pixels);

}  // namespace skelform_sivotarn
