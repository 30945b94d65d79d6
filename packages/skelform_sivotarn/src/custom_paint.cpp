// The registry of custom paint sources and the BGRA/RGBA byte swap.

#include <skelform_sivotarn/custom_paint.hpp>

#include <mutex>
#include <unordered_map>

namespace skelform_sivotarn {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, std::shared_ptr<CustomPaintSource>> sources;
};

Registry& registry() {
    static Registry instance;  // created once, on first use, safely against concurrent first uses
    return instance;
}

}  // namespace

std::shared_ptr<CustomPaintSource> lookup_custom_paint_source(std::uint64_t id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.sources.find(id);
    if (it == r.sources.end()) return nullptr;
    return it->second;
}

std::vector<std::uint8_t> swap_red_blue(std::span<const std::uint8_t> pixels) {
    std::vector<std::uint8_t> out(pixels.begin(), pixels.end());
    for (std::size_t i = 0; i + 4 <= out.size(); i += 4) std::swap(out[i], out[i + 2]);
    return out;
}

}  // namespace skelform_sivotarn
