// Deterministic stress of a document's image path: sample images and small SVG documents
// with bytes changed, cut and inserted, each answered to an img element's fetch and laid
// out. The entry checks that every answer is either applied or leaves the waiters in
// place; sanitizer builds turn memory faults into failures.
#include "net_image_fuzz_entry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifndef QUARN_DOM_IMAGE_STRESS_ITERATIONS
#define QUARN_DOM_IMAGE_STRESS_ITERATIONS 1200
#endif

namespace {

std::vector<std::uint8_t> read_sample(const std::string& name) {
    std::ifstream in(std::string(QUARN_DOM_SAMPLES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const char* const SVG_SEEDS[] = {
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20" viewBox="0 0 4 2"><rect width="4" height="2" fill="red"/></svg>)svg",
    // Parenthesised: one seed written over several lines.
    (R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="1e3" height="50%">)svg"
    R"svg(<defs><radialGradient id="g" fx="0.2"><stop offset="0" stop-color="#fff"/><stop offset="1"/></radialGradient>)svg"
    R"svg(<clipPath id="c"><circle r="5" cx="5" cy="5"/></clipPath></defs>)svg"
    R"svg(<g clip-path="url(#c)" opacity=".5"><path d="M0 0 A5 5 0 0 1 10 10 Z" fill="url(#g)" stroke="blue"/></g>)svg"
    R"svg(<use xlink:href="#g"/><text x="1" y="9" font-size="8">Hi</text></svg>)svg"),
    (R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><image width="8" height="8" )svg"
    R"svg(href="data:image/svg+xml;utf8,&lt;svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'/&gt;"/></svg>)svg"),
};

void mutate(std::vector<std::uint8_t>& s, std::mt19937& rng) {
    const int edits = 1 + int(rng() % 4);
    for (int k = 0; k < edits; ++k) {
        const std::size_t pos = s.empty() ? 0 : rng() % s.size();
        switch (rng() % 5) {
        case 0:
            if (!s.empty()) s[pos] = std::uint8_t(rng());
            break;
        case 1:  // a header byte, where sizes and offsets live
            if (s.size() > 64) s[rng() % 64] = std::uint8_t(rng() % 2 ? 0xff : rng());
            break;
        case 2:
            if (!s.empty())
                s.erase(s.begin() + std::ptrdiff_t(pos), s.begin() + std::ptrdiff_t(std::min(s.size(), pos + 1 + rng() % 16)));
            break;
        case 3: s.insert(s.begin() + std::ptrdiff_t(pos), 1 + rng() % 8, std::uint8_t("0-9e.<\"/"[rng() % 8])); break;
        case 4: s.resize(pos); break;
        }
    }
}

TEST(NetImageFuzzStress, MutatedImagesThroughTheDocumentNeverCrash) {
    std::vector<std::vector<std::uint8_t>> seeds;
    for (const char* f : {"png8.png", "palette_trns.png", "interlaced.png", "baseline.jpg", "cmyk.jpg", "lossy.webp",
                          "lossless_alpha.webp", "animated.webp", "animated.gif"}) {
        seeds.push_back(read_sample(f));
        ASSERT_FALSE(seeds.back().empty()) << f;
    }
    for (const char* svg : SVG_SEEDS) seeds.emplace_back(svg, svg + std::char_traits<char>::length(svg));
    // The seeds themselves, then mutants.
    for (const auto& seed : seeds) quarn_dom_test::fuzz_image_one(seed.data(), seed.size());
    std::mt19937 rng(140014);
    for (int i = 0; i < QUARN_DOM_IMAGE_STRESS_ITERATIONS; ++i) {
        std::vector<std::uint8_t> input = seeds[rng() % seeds.size()];
        mutate(input, rng);
        quarn_dom_test::fuzz_image_one(input.data(), input.size());
    }
}

}  // namespace
