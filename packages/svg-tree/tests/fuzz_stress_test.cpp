// Deterministic stress over mutated SVG: inputs derived from documents that use every
// feature the converter reads, plus hostile snippets. Nothing is checked but survival;
// sanitizer builds turn memory faults into failures.
#include "fuzz_entry.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#ifndef SVG_TREE_STRESS_ITERATIONS
// A build may define its own count; the share of mutants that must convert scales with it.
#define SVG_TREE_STRESS_ITERATIONS 20000
#endif

namespace {

// The tag is left open, so each seed adds its own root attributes and the closing bracket.
const char* HEAD = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' ";

// The seeds differ in what they stress: the first uses many features at once, the second nests
// images in data URLs, the third expands internal entities (f is four times e, 32 characters), the
// fourth has a use inside its own target, and the last has numbers at the edge of float, such as
// 1e39, which is above the largest one.
std::vector<std::string> seeds() {
    std::string h = HEAD;
    return {
        h + "width='100' height='50' viewBox='0 0 10 5' preserveAspectRatio='xMaxYMin slice'>"
            "<style>.a{fill:url(#g) red;stroke:#0f08} g > rect:first-child{opacity:.5} #c{clip-rule:evenodd}</style>"
            "<defs><linearGradient id='g' gradientTransform='rotate(45)'><stop offset='0'/><stop offset='1' stop-color='blue'/></linearGradient>"
            "<radialGradient id='r' href='#g' fx='.2' r='0'/><clipPath id='c' clipPathUnits='objectBoundingBox'><circle r='.5'/></clipPath>"
            "<pattern id='p' width='2' height='2'/><symbol id='s' viewBox='0 0 1 1'><path d='M0 0h1v1z'/></symbol></defs>"
            "<g class='a' clip-path='url(#c)' mix-blend-mode='multiply'><rect width='3' height='3' rx='1'/>"
            "<path d='M1 1 A2 3 45 1 0 4 4 Q5 5 6 1 T 8 8 C1 2 3 4 5 6 S 1 1 2 2 z m1 1 l2 2' stroke-dasharray='1,2'/>"
            "<use href='#s' width='4' height='4'/><polygon points='0,0 1,1 2,0' fill='url(#p)'/></g>"
            "<svg x='1' y='1' width='2' height='2' viewBox='0 0 1 1'><ellipse rx='1' ry='.5' fill='url(#r)'/></svg>"
            "<text x='1 2' y='3' dx='1'>A<tspan font-size='2em' text-decoration='underline'>b</tspan> c</text></svg>",
        h + "><image width='10' height='10' href='data:image/svg+xml,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 "
            "width=%222%22 height=%222%22%3E%3Crect width=%221%22 height=%221%22/%3E%3C/svg%3E'/>"
            "<image href='data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAACCAYAAAA='/></svg>",
        "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY e 'xxxxxxxx'><!ENTITY f '&e;&e;&e;&e;'>]>" + h +
            "><text>&f;&f;</text></svg>",
        h + "><g><g><g><use href='#x'/><g id='x'><use href='#x'/></g></g></g></g></svg>",
        h + "width='1e38' height='-5' viewBox='0 0 1e-38 1'><rect width='100%' height='1e39'/>"
            "<line x2='nan' stroke='black' stroke-width='1e30'/><circle r='-1'/></svg>",
    };
}

// Characters that delimit markup, values or entities; the careful edits in mutate neither pick one
// nor erase across one.
bool structural(char c) { return c == '<' || c == '>' || c == '\'' || c == '"' || c == '&' || c == '/' || c == '='; }

// Most edits keep the markup well formed (they change attribute values and text, so the
// converter's value parsers and references are what get exercised); one in eight may
// break anything.
std::string mutate(const std::string& in, const std::vector<std::string>& pool, std::mt19937& rng) {
    static const std::string values = "0123456789.-+eE%#(),; abcdfhlmnprstuvxyzACHLMQSTVZ#:!";
    std::string s = in;
    int edits = 1 + int(rng() % 6);
    for (int k = 0; k < edits; ++k) {
        // Earlier erasures can leave nothing, and the modulo below needs a size above zero.
        if (s.empty()) break;
        std::size_t pos = rng() % s.size();
        if (rng() % 8 == 0) {
            switch (rng() % 4) {
                case 0: s[pos] = char(rng() % 256); break;
                // erase clips the count at the end of the string, so a position near the end is
                // fine.
                case 1: s.erase(pos, 1 + rng() % 16); break;
                case 2: {
                    const std::string& other = pool[rng() % pool.size()];
                    if (!other.empty()) s.insert(pos, other.substr(rng() % other.size(), 1 + rng() % 128));
                    break;
                }
                // substr makes a copy first, so the string can be inserted into itself; the
                // repeated piece has 1 to 200 bytes.
                case 3: s.insert(pos, s.substr(pos, std::min<std::size_t>(1 + rng() % 200, s.size() - pos))); break;
            }
            continue;
        }
        // A character inside an attribute value or a text run (never a name or markup).
        std::vector<std::size_t> inside;
        // The scan restarts for every edit because the previous one moved the positions. quote
        // holds the open quote character or 0, and keep marks a quoted value that must not change.
        bool in_tag = false, keep = false;
        char quote = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            if (quote) {
                if (c == quote) quote = 0;
                else if (!structural(c) && !keep) inside.push_back(i);
            } else if (in_tag) {
                if (c == '\'' || c == '"') {
                    quote = c;
                    // Namespace declarations and the XML declaration stay intact.
                    std::size_t name_end = s.find_last_not_of(" =", i - 1);
                    // Walks back from the quote to the attribute name: in " width='3'" name_end is
                    // the h and name_start the space before the w, which gives "width".
                    std::size_t name_start = s.find_last_of(" \t\n", name_end);
                    std::string name = s.substr(name_start + 1, name_end - name_start);
                    // Set anew at every opening quote, so one protected value does not protect the
                    // next. The prefix test also covers xmlns:xlink.
                    keep = name.starts_with("xmlns") || name == "version";
                } else if (c == '>') {
                    in_tag = false;
                }
            } else if (c == '<') {
                in_tag = true;
            } else if (!structural(c)) {
                inside.push_back(i);
            }
        }
        if (inside.empty()) continue;
        pos = inside[rng() % inside.size()];
        // end is the next structural character, so the erasure below stays inside the value:
        // picking the 3 in '3' leaves one character to erase.
        std::size_t end = pos;
        while (end < s.size() && !structural(s[end])) ++end;
        switch (rng() % 5) {
            case 0: s[pos] = values[rng() % values.size()]; break;
            case 1: s.insert(pos, 1, values[rng() % values.size()]); break;
            case 2: s.erase(pos, std::min<std::size_t>(1 + rng() % 4, end - pos)); break;
            // One character repeated 1 to 6 times; the modulo 12 limits it to the digits, the dot
            // and the minus at the front of values.
            case 3: s.insert(pos, std::string(1 + rng() % 6, values[rng() % 12])); break;  // long numbers
            case 4: {
                static const char* snippets[] = {"1e38", "-1e-38", "nan", "inf", "url(#g)", "url(#c)", "url(#r)",
                                                 "#s", "#p", "currentColor", "inherit", "none", "999999", "0"};
                // The snippet goes in front of the chosen character and replaces nothing, so '3'
                // can become 'nan3'.
                s.insert(pos, snippets[rng() % std::size(snippets)]);
                break;
            }
        }
    }
    // Insertions and a growing pool would lengthen the inputs without end; the cut may leave a
    // document malformed.
    if (s.size() > 16384) s.resize(16384);
    return s;
}

TEST(SvgTreeFuzzStress, MutatedDocumentsNeverCrash) {
    std::vector<std::string> pool = seeds();
    for (const std::string& s : pool)
        svg_tree_test::fuzz_one(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    // The standard fixes the sequence mt19937 yields for a seed, so a failing run can be repeated.
    std::mt19937 rng(20261217);
    // Counts mutants and not the plain seeds above; with 20000 iterations more than 5000 must
    // convert.
    int converted = 0;
    for (int i = 0; i < SVG_TREE_STRESS_ITERATIONS; ++i) {
        std::string input = mutate(pool[rng() % pool.size()], pool, rng);
        const bool ok = svg_tree_test::fuzz_one(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        if (ok) ++converted;
        // Every fiftieth mutant may join the pool if it converted, so edits pile up over
        // generations; 20000 iterations add at most 400. The size bound keeps entries well below
        // the cut in mutate.
        if (ok && i % 50 == 0 && input.size() < 8192) pool.push_back(std::move(input));
    }
    // The mutants must reach the converter, not only the XML reader's error paths.
    EXPECT_GT(converted, SVG_TREE_STRESS_ITERATIONS / 4) << converted;
}

}  // namespace
