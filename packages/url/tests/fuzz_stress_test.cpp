// Deterministic mutation run over URL texts: the recorded browser table and
// hostile snippets, mutated with a fixed seed. Every URL that parses must
// round-trip through its serialisation; sanitizer builds also catch memory faults.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fuzz_entry.hpp"

#ifndef URL_STRESS_SEED
#define URL_STRESS_SEED 20261217
#endif
#ifndef URL_STRESS_ITERATIONS
#define URL_STRESS_ITERATIONS 100000
#endif

namespace {

std::vector<std::string> seeds() {
    std::vector<std::string> out = {
        "http://u:p@[::ffff:1.2.3.4]:8080/a/./b/../c?q=1#f",
        "quendal://open/?stream=a+b%20c",
        "quendal:open?x#y",
        "file:///C|/a/../..//b",
        "http://0x7f.1/%2e%2E/%2e/",
        "quendal:/.//x",
        "//h\\x/y?z#w",
        "http:\\\\a\\b\\c",
        "quendal://[1:2::3]:99/?a b#c d",
        "x/../../y?#",
        std::string(300, '/') + "h",
        "http://" + std::string(200, '1') + "/",
    };
    // The recorded table's inputs: one text per line before the first tab.
    std::ifstream in(URL_CASES_FILE);
    std::string line;
    while (std::getline(in, line)) out.push_back(line.substr(0, line.find('\t')));
    return out;
}

const char ALPHABET[] = ":/\\?#@[]%.2e0x1fF ~\t\n'\"<>`{}|^&=+;,-_aZ";

std::string mutate(std::string s, std::mt19937& rng) {
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < edits; ++i) {
        std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 5) {
            case 0:  // insert a meaningful character
                s.insert(at, 1, ALPHABET[rng() % (sizeof ALPHABET - 1)]);
                break;
            case 1:  // insert any byte
                s.insert(at, 1, static_cast<char>(rng() % 256));
                break;
            case 2:  // remove a run
                if (!s.empty() && at < s.size()) s.erase(at, 1 + rng() % 4);
                break;
            case 3:  // duplicate a run
                if (!s.empty() && at < s.size()) s.insert(at, s.substr(at, 1 + rng() % 6));
                break;
            default:  // replace a byte
                if (!s.empty() && at < s.size()) s[at] = ALPHABET[rng() % (sizeof ALPHABET - 1)];
                break;
        }
    }
    return s;
}

TEST(UrlFuzzStress, SerialisationsParseBackToThemselves) {
    auto pool = seeds();
    std::mt19937 rng(URL_STRESS_SEED);
    for (int i = 0; i < URL_STRESS_ITERATIONS; ++i) {
        std::string input = mutate(pool[rng() % pool.size()], rng);
        auto broken = url_test::fuzz_one(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        ASSERT_FALSE(broken.has_value()) << *broken;
        if (i % 8 == 0) pool.push_back(std::move(input));  // mutations build on mutations
    }
}

}  // namespace
