/*
 * Keeps the process-wide GL function table, fills a table through a caller's resolver, and ranks
 * pixel formats. A slot the resolver leaves null stays callable in form, but the call ends in
 * missing_gl_function, which stops the process with the function's name. choose_pixel_format
 * shares no state with the table.
 */
#include "native/gl.hpp"

#include <string>

#include "lib.hpp"

namespace tarnwick::gl {

void missing_gl_function(const char* name) { fatal(std::string("GL function ") + name + " is not loaded"); }

GlApi& entry_points() {
    static GlApi api;
    return api;
}

void load_gl_functions(GlApi& api, ResolveFn resolve, void* user) {
#define TARNWICK_GL_LOAD(name, ret, params) \
    api.name.ptr = reinterpret_cast<decltype(api.name.ptr)>(resolve(user, #name));
    TARNWICK_GL_FUNCTIONS(TARNWICK_GL_LOAD)
#undef TARNWICK_GL_LOAD
}

std::optional<std::size_t> choose_pixel_format(std::span<const PixelFormatCandidate> candidates,
                                               std::int32_t sample_count) {
    std::optional<std::size_t> best;
    // missing is at most 4, so the first double-buffered candidate always beats this start value.
    std::int64_t least_missing = 1000000;
    std::int64_t least_colour_diff = 10000000;
    std::int64_t least_extra_diff = 10000000;
    auto sq = [](std::int64_t v) { return v * v; };
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const PixelFormatCandidate& c = candidates[i];
        if (!c.double_buffer) continue;
        // Only an exact 0 counts as missing; an unqueried -1 does not.
        std::int64_t missing = 0;
        if (c.alpha_bits == 0) ++missing;
        if (c.depth_bits == 0) ++missing;
        if (c.stencil_bits == 0) ++missing;
        if (sample_count > 0 && c.samples == 0) ++missing;
        // Squares favour even spreads: 5/6/5 bits give 9 + 4 + 9 = 22, while 8/8/8 gives 0.
        std::int64_t colour_diff = sq(8 - c.red_bits) + sq(8 - c.green_bits) + sq(8 - c.blue_bits);
        std::int64_t extra_diff = sq(8 - c.stencil_bits);
        // A sample_count of -1 leaves samples out of the ranking.
        if (sample_count != -1) extra_diff += sq(static_cast<std::int64_t>(sample_count) - c.samples);
        bool better = false;
        if (missing < least_missing) {
            better = true;
        } else if (missing == least_missing) {
            if (colour_diff < least_colour_diff) {
                better = true;
            } else if (colour_diff == least_colour_diff && extra_diff < least_extra_diff) {
                better = true;
            }
        }
        if (better) {
            best = i;
            least_missing = missing;
            least_colour_diff = colour_diff;
            least_extra_diff = extra_diff;
        }
    }
    return best;
}

}  // namespace tarnwick::gl
