/*
 * Loads font files and gives tests a context whose renderer records its calls. Building the
 * fixture sets the pixel ratio, creates the context and begins a frame with no clear colour, so a
 * test can draw at once. The font directories are macros the build must define.
 */
#pragma once

#include <sivo/context.hpp>
#include <sivo/recording_renderer.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sivo_test {

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string outfit_path() { return std::string(TROVANE_FONT_DIR) + "/Outfit_400Regular.ttf"; }
inline std::string test_font(const char* name) { return std::string(SIVO_TEST_FONT_DIR) + "/" + name; }

// A context on a recording renderer with its first frame begun.
struct Drawing {
    // Must stay declared before ctx: members are initialised in declaration order, and make() uses
    // the renderer.
    sivo::RecordingRenderer renderer;
    sivo::SivoContext ctx;

    explicit Drawing(float dpr = 1.0f, bool antialias = false) : ctx(make(renderer, dpr)) {
        ctx.set_shape_antialias(antialias);
    }

    static sivo::SivoContext make(sivo::RecordingRenderer& r, float dpr) {
        r.dpr = dpr;
        auto made = sivo::SivoContext::create(r);
        EXPECT_TRUE(made.ok());
        sivo::SivoContext ctx = std::move(made.value());
        ctx.begin_frame(r, std::nullopt);
        return ctx;
    }
};

}  // namespace sivo_test
