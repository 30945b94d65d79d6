#include "trovane_test/browser_pixels.hpp"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace trovane_test {

std::optional<Image> read_png(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
    png.format = PNG_FORMAT_RGBA;
    Image img;
    img.width = int(png.width);
    img.height = int(png.height);
    img.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, img.rgba.data(), 0, nullptr)) return std::nullopt;
    return img;
}

bool write_png(const std::string& path, const Image& img) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(img.width);
    png.height = png_uint_32(img.height);
    png.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&png, path.c_str(), 0, img.rgba.data(), 0, nullptr) != 0;
}

namespace {

int channel_difference(const std::uint8_t* a, const std::uint8_t* b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[c]) - int(b[c])));
    return d;
}

struct Neighbourhood {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    int contrast = 0;  // the largest difference between the pixel and a neighbour
};

Neighbourhood neighbourhood(const Image& img, int x, int y) {
    Neighbourhood n;
    const std::uint8_t* centre = img.at(x, y);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= img.width || ny >= img.height) continue;
            const std::uint8_t* p = img.at(nx, ny);
            for (int c = 0; c < 3; ++c) {
                n.lo[c] = std::min<int>(n.lo[c], p[c]);
                n.hi[c] = std::max<int>(n.hi[c], p[c]);
            }
            n.contrast = std::max(n.contrast, channel_difference(centre, p));
        }
    }
    return n;
}

bool acceptable(const std::uint8_t* ours, const Image& ref, int x, int y, EdgeRule rule) {
    const std::uint8_t* r = ref.at(x, y);
    const int d = channel_difference(ours, r);
    if (d <= TOLERANCE) return true;
    const Neighbourhood n = neighbourhood(ref, x, y);
    if (n.contrast <= EDGE_CONTRAST) return false;  // no edge in the reference here
    if (rule == EdgeRule::Text) return d <= TEXT_EDGE_TOLERANCE;
    // Shapes: a partly covered reference pixel (none of the four pixels beside it has its
    // colour: a mixed pixel of an edge, not the last pixel of a surface) may take any value
    // of its neighbourhood.
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= ref.width || ny >= ref.height) continue;
        if (channel_difference(r, ref.at(nx, ny)) <= TOLERANCE) return false;
    }
    for (int c = 0; c < 3; ++c)
        if (ours[c] < n.lo[c] - TOLERANCE || ours[c] > n.hi[c] + TOLERANCE) return false;
    return true;
}

}  // namespace

std::vector<std::string> browser_mismatches(const Image& ours, const Image& ref, EdgeRule rule,
                                            const std::vector<Region>& masked, std::size_t* count,
                                            std::size_t limit) {
    std::vector<std::string> bad;
    std::size_t total = 0;
    if (ours.width != ref.width || ours.height != ref.height) {
        bad.push_back("sizes differ");
        if (count) *count = std::size_t(ref.width) * std::size_t(ref.height);
        return bad;
    }
    for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
            if (std::any_of(masked.begin(), masked.end(), [&](const Region& m) { return m.contains(x, y); }))
                continue;
            if (acceptable(ours.at(x, y), ref, x, y, rule)) continue;
            ++total;
            if (bad.size() < limit) {
                const std::uint8_t *r = ref.at(x, y), *o = ours.at(x, y);
                std::ostringstream s;
                s << "(" << x << "," << y << "): reference " << int(r[0]) << "," << int(r[1]) << "," << int(r[2])
                  << ", ours " << int(o[0]) << "," << int(o[1]) << "," << int(o[2]);
                bad.push_back(s.str());
            }
        }
    }
    if (count) *count = total;
    return bad;
}

}  // namespace trovane_test
