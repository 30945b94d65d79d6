// Deterministic stress over mutated image and font files: the sample files with bytes
// changed, inserted, cut and their headers' sizes rewritten. Nothing is checked but
// survival; sanitizer builds turn memory faults into failures.
#include "decode_fuzz_entry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifndef QUARN_DOM_STRESS_ITERATIONS
#define QUARN_DOM_STRESS_ITERATIONS 1500
#endif

namespace {

std::vector<std::uint8_t> read_sample(const std::string& name) {
    std::ifstream in(std::string(QUARN_DOM_SAMPLES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void mutate(std::vector<std::uint8_t>& s, std::mt19937& rng) {
    int edits = 1 + int(rng() % 6);
    for (int k = 0; k < edits; ++k) {
        std::size_t pos = s.empty() ? 0 : rng() % s.size();
        switch (rng() % 5) {
            case 0:
                if (!s.empty()) s[pos] = std::uint8_t(rng());
                break;
            case 1:  // a byte of a header, where sizes and offsets live
                if (s.size() > 64) s[rng() % 64] = std::uint8_t(rng() % 2 ? 0xff : rng());
                break;
            case 2:
                if (!s.empty()) s.erase(s.begin() + std::ptrdiff_t(pos), s.begin() + std::ptrdiff_t(std::min(s.size(), pos + 1 + rng() % 32)));
                break;
            case 3: s.insert(s.begin() + std::ptrdiff_t(pos), 1 + rng() % 16, std::uint8_t(rng())); break;
            case 4: s.resize(pos); break;
        }
    }
}

TEST(DecodeFuzzStress, MutatedFilesNeverCrash) {
    std::vector<std::vector<std::uint8_t>> seeds;
    for (const char* f : {"png8.png", "png16.png", "palette_trns.png", "interlaced.png", "baseline.jpg",
                          "progressive.jpg", "cmyk.jpg", "lossy.webp", "lossless_alpha.webp", "animated.webp",
                          "animated.gif", "Outfit.woff", "Outfit.woff2"}) {
        seeds.push_back(read_sample(f));
        ASSERT_FALSE(seeds.back().empty()) << f;
    }
    std::mt19937 rng(424242);
    for (int i = 0; i < QUARN_DOM_STRESS_ITERATIONS; ++i) {
        std::vector<std::uint8_t> input = seeds[rng() % seeds.size()];
        mutate(input, rng);
        quarn_dom_test::fuzz_decode_one(input.data(), input.size());
    }
}

}  // namespace
