#pragma once
// The process-wide image id counter. Every pixel buffer that reaches the scene (decoded
// document images and the SVG renderer's rasters alike) takes its id here, so a texture
// cache keyed by id never confuses two pictures.

#include <atomic>
#include <cstdint>

namespace geom {

inline std::uint64_t next_image_id() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace geom
