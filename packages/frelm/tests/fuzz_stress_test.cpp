// Deterministic stress over mutated CSS: a few thousand inputs derived from real sheets
// and hostile snippets (deep nesting, var() blow-up, huge numbers, broken escapes).
// Nothing is checked but survival; sanitizer builds turn memory faults into failures.
#include "fuzz_entry.h"

#include <frelm/user_agent.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef FRELM_STRESS_ITERATIONS
#define FRELM_STRESS_ITERATIONS 1000
#endif

namespace {

// A file that cannot be opened gives an empty string, not an error; mutate accepts an empty seed.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The first two seeds give realistic text, the literals unusual or extreme input. In the custom
// property chain every step doubles the one below, so --a becomes 2*2*2*2*2 = 32 copies of --f,
// which is 128 lengths for a margin that takes at most four.
std::vector<std::string> seeds() {
    std::vector<std::string> out = {
        read_file(TROVANE_LAUNCHER_CSS),
        std::string(frelm::user_agent_stylesheet().substr(0, 3000)),
        "a{b:c}@media(min-width:1px){x{y:z}}",
        ":root{--a:var(--b) var(--b);--b:var(--c) var(--c);--c:var(--d) var(--d);--d:var(--e) var(--e);"
        "--e:var(--f) var(--f);--f:1px 1px 1px 1px;margin:var(--a)}",
        std::string(2000, '(') + "a{}" + std::string(3000, '{'),
        ":is(:is(:is(:is(:is(a,b),c),d),e),f):has(:has(a)) :nth-child(2n+1 of :not(.x)) {width:calc(((1px+2%)*3)/4)}",
        "div{width:calc(" + std::string(500, '(') + "1px" + std::string(500, ')') + ")}",
        "p{margin:1e999px;z-index:99999999999999;font-size:-1px;grid-template-columns:repeat(999999999,1fr)}",
        "@import url(x) supports(display:grid) screen;@font-face{font-family:a;src:url(a.woff2) format('woff2')}",
        "a[b|='c' i]::before{content:'\\\0\\fffffff\\\n' counter(x) attr(y)}\\",
        "@keyframes k{from{opacity:0}50%{opacity:.5}to{opacity:1}}x{animation:k 1s infinite;"
        "background:url(a) 0 0/cover,linear-gradient(to right,red 10%,50%,blue) repeat-x;grid-template:'a b' 1fr/[x] auto}",
    };
    return out;
}

std::string mutate(const std::string& in, const std::vector<std::string>& pool, std::mt19937& rng) {
    static const std::string alphabet = "{}()[];:,@#.!*/\\\"' -+%0123456789abcdefnpx<>~|^$=&\n\t";
    std::string s = in;
    int edits = 1 + int(rng() % 8);
    for (int k = 0; k < edits; ++k) {
        // pos may equal s.size(), which the inserting cases use to append; the cases that
        // overwrite, erase or duplicate at pos check for it first.
        std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 6) {
        case 0:
            // Any byte value may land here, so NUL and broken UTF-8 get into the input too.
            if (!s.empty() && pos < s.size()) s[pos] = char(rng() % 256);
            break;
        case 1: s.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
        case 2:
            if (pos < s.size()) s.erase(pos, 1 + rng() % 16);
            break;
        case 3:
            if (pos < s.size()) {
                std::size_t len = std::min<std::size_t>(1 + rng() % 64, s.size() - pos);
                s.insert(pos, s.substr(pos, len));
            }
            break;
        case 4: {
            const std::string& other = pool[rng() % pool.size()];
            if (!other.empty()) {
                std::size_t from = rng() % other.size();
                s.insert(pos, other.substr(from, 1 + rng() % 128));
            }
            break;
        }
        // The first eight characters of the alphabet are the three bracket pairs, the semicolon
        // and the colon, so this adds a run of 1 to 40 of one of them.
        case 5: s.insert(pos, std::string(1 + rng() % 40, alphabet[rng() % 8])); break;
        }
    }
    if (s.size() > 8192) s.resize(8192);
    return s;
}

TEST(FuzzStress, MutatedStylesheetsNeverCrash) {
    auto pool = seeds();
    // Seeds go in whole first, because the loop below cuts the long ones down: the 5003-byte
    // bracket seed reaches its full depth only here.
    for (const auto& s : pool) frelm_test::fuzz_one(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    // A fixed seed, so that a failing iteration comes back on the next run of the same build.
    std::mt19937 rng(20261217);
    for (int i = 0; i < FRELM_STRESS_ITERATIONS; ++i) {
        const std::string& base = pool[std::size_t(i) % pool.size()];
        // A seed over 1500 bytes gives a random window of 1000. From the 5003-byte seed, a start
        // at 1500 takes 500 opening parentheses, then a{}, then 497 opening braces.
        std::string input = mutate(base.size() > 1500 ? base.substr(rng() % (base.size() - 1000), 1000) : base, pool, rng);
        frelm_test::fuzz_one(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
    SUCCEED();
}

}  // namespace
