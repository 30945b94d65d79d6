/*
 * Reads and writes PNG files as RGBA images and judges one rendering against a reference, pixel by
 * pixel. browser_mismatches walks the reference, skips masked pixels, settles which edge rule
 * holds at each place and asks acceptable for a verdict. That check first tries the plain
 * tolerance, and only when it fails gathers the 3 x 3 neighbourhood of the reference to see
 * whether an edge excuses the difference. Edges are looked for in the reference alone, so swapping
 * the two images can change the result.
 */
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
    // Set between the two read calls: libpng converts to this format on finishing, and
    // PNG_IMAGE_SIZE depends on it, so the buffer must be sized afterwards.
    png.format = PNG_FORMAT_RGBA;
    Image img;
    img.width = int(png.width);
    img.height = int(png.height);
    img.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, img.rgba.data(), 0, nullptr)) return std::nullopt;
    return img;
}

// The pixel buffer must already hold width * height * 4 bytes, as its length is not checked here.
bool write_png(const std::string& path, const Image& img) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(img.width);
    png.height = png_uint_32(img.height);
    png.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&png, path.c_str(), 0, img.rgba.data(), 0, nullptr) != 0;
}

Image shifted(const Image& img, int dx, int dy) {
    Image out = img;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            // Each target pixel looks back to its source: with dx = 1, column 5 takes column 4,
            // and column 0 would take -1, which is clamped to 0.
            const int sx = std::clamp(x - dx, 0, img.width - 1), sy = std::clamp(y - dy, 0, img.height - 1);
            std::copy_n(img.at(sx, sy), 4, out.at(x, y));
        }
    }
    return out;
}

namespace {

// The largest difference of one channel, not the sum; alpha is ignored. (10,20,30) against
// (12,20,25) gives 5.
int channel_difference(const std::uint8_t* a, const std::uint8_t* b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[c]) - int(b[c])));
    return d;
}

// The ranges start inverted, so the first pixel seen sets both ends.
struct Neighbourhood {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    // The widest range of a channel over the 3 x 3 neighbourhood: the edge's contrast.
    int contrast() const { return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}); }
};

Neighbourhood neighbourhood(const Image& img, int x, int y) {
    Neighbourhood n;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            // Positions outside the image are left out, so a corner pixel is judged by fewer
            // neighbours.
            if (nx < 0 || ny < 0 || nx >= img.width || ny >= img.height) continue;
            const std::uint8_t* p = img.at(nx, ny);
            for (int c = 0; c < 3; ++c) {
                n.lo[c] = std::min<int>(n.lo[c], p[c]);
                n.hi[c] = std::max<int>(n.hi[c], p[c]);
            }
        }
    }
    return n;
}

bool acceptable(const std::uint8_t* ours, const Image& ref, int x, int y, EdgeRule rule, int text_share) {
    const std::uint8_t* r = ref.at(x, y);
    const int d = channel_difference(ours, r);
    if (d <= TOLERANCE) return true;
    // Beyond the tolerance only at an edge of the reference.
    const Neighbourhood n = neighbourhood(ref, x, y);
    // With a contrast of 200 and a share of 60 the limit is 12 + 120 = 132. On a flat area the
    // contrast is 0, so only the tolerance remains.
    if (rule == EdgeRule::Text) return d <= TOLERANCE + n.contrast() * text_share / 100;
    // Shapes: only with a colour found there,
    for (int c = 0; c < 3; ++c)
        if (ours[c] < n.lo[c] - TOLERANCE || ours[c] > n.hi[c] + TOLERANCE) return false;
    // and only at a partly covered reference pixel: a mixed pixel of an edge, not the last
    // pixel of a surface. Either none of the four pixels beside it has its colour, or (along a
    // curve, where mixed pixels lie side by side) it lies strictly between the darkest and
    // the lightest of its neighbourhood in the channel where they differ most.
    int widest = 0;
    for (int c = 1; c < 3; ++c)
        if (n.hi[c] - n.lo[c] > n.hi[widest] - n.lo[widest]) widest = c;
    // With a range of 0 to 255, reference values from 13 to 242 count as mixed.
    if (r[widest] > n.lo[widest] + TOLERANCE && r[widest] < n.hi[widest] - TOLERANCE) return true;
    // Reached when the reference pixel is near an extreme of its range. One neighbour of nearly
    // the same colour marks it as part of a surface, and the difference is refused.
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= ref.width || ny >= ref.height) continue;
        if (channel_difference(r, ref.at(nx, ny)) <= TOLERANCE) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> browser_mismatches(const Image& ours, const Image& ref, EdgeRule rule,
                                            const std::vector<Region>& masked, std::size_t* count,
                                            std::size_t limit, const std::vector<Region>& text, int text_share) {
    const auto inside = [](const std::vector<Region>& regions, int x, int y) {
        return std::any_of(regions.begin(), regions.end(), [&](const Region& m) { return m.contains(x, y); });
    };
    std::vector<std::string> bad;
    std::size_t total = 0;
    if (ours.width != ref.width || ours.height != ref.height) {
        bad.push_back("sizes differ");
        // Images of different sizes are not compared; every reference pixel is counted as
        // differing.
        if (count) *count = std::size_t(ref.width) * std::size_t(ref.height);
        return bad;
    }
    for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
            if (inside(masked, x, y)) continue;
            EdgeRule here = rule;
            // Page has to become Text or Shapes here, because acceptable treats any rule but Text
            // as Shapes.
            if (rule == EdgeRule::Page) here = inside(text, x, y) ? EdgeRule::Text : EdgeRule::Shapes;
            if (acceptable(ours.at(x, y), ref, x, y, here, text_share))
                continue;
            // Counted before the limit is tested, so the total stays complete when the list is
            // full.
            ++total;
            if (bad.size() < limit) {
                const std::uint8_t *r = ref.at(x, y), *o = ours.at(x, y);
                std::ostringstream s;
                s << "(" << x << "," << y << "): reference " << int(r[0]) << "," << int(r[1]) << "," << int(r[2])
                  << ", ours " << int(o[0]) << "," << int(o[1]) << "," << int(o[2]) << " (edge contrast "
                  << neighbourhood(ref, x, y).contrast() << ")";
                bad.push_back(s.str());
            }
        }
    }
    if (count) *count = total;
    return bad;
}

}  // namespace trovane_test
