// Real-world CSS: the bootstrap distribution stylesheet parses with the same rules, the
// same selector counts, the same declarations and the same values as headless Chromium
// reads from it (tests/data/bootstrap-counts.txt and bootstrap-values.txt, made by
// tools/bootstrap_counts.sh; compared for the properties this engine knows, the others
// listed). The CSS itself is fetched by tests/data/fetch-bootstrap.sh.
#include "properties.h"
#include "test_dom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace frelm;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool known_here(const std::string& name) {
    if (name.rfind("--", 0) == 0) return true;
    auto id = props::find_longhand(name);
    return id != props::INVALID && props::longhands()[id].name == name;
}

// "style <n> a,b,c" with the names filtered to those this engine knows; the names
// dropped go to `dropped`.
std::string filtered(const std::string& line, std::set<std::string>& dropped) {
    if (line.rfind("style ", 0) != 0) return line;
    std::istringstream in(line);
    std::string kind, count, names;
    in >> kind >> count;
    std::getline(in, names);
    if (!names.empty() && names[0] == ' ') names.erase(0, 1);
    std::vector<std::string> kept;
    std::stringstream ns(names);
    std::string n;
    while (std::getline(ns, n, ',')) {
        // Chromium splits white-space into these two longhands; here it is one property.
        if (n == "white-space-collapse" || n == "text-wrap-mode") n = "white-space";
        if (n.empty()) continue;
        if (!known_here(n)) {
            dropped.insert(n);
            continue;
        }
        if (std::find(kept.begin(), kept.end(), n) == kept.end()) kept.push_back(n);
    }
    std::sort(kept.begin(), kept.end());
    std::string out = "style " + count + " ";
    for (std::size_t k = 0; k < kept.size(); ++k) out += (k ? "," : "") + kept[k];
    return out;
}

// What "initial" stands for, where one serialisation names the keyword and the other
// the value.
const std::map<std::string, std::string> INITIAL_VALUES = {
    {"border-top-color", "currentcolor"}, {"border-right-color", "currentcolor"},
    {"border-bottom-color", "currentcolor"}, {"border-left-color", "currentcolor"},
    {"border-top-style", "none"}, {"border-right-style", "none"},
    {"border-bottom-style", "none"}, {"border-left-style", "none"},
    {"background-attachment", "scroll"}, {"background-clip", "border-box"},
    {"background-color", "transparent"}, {"background-origin", "padding-box"},
    {"background-position-x", "0%"}, {"background-position-y", "0%"},
    {"background-repeat", "repeat"}, {"background-size", "auto"},
};

// "#rgb" and "#rrggbb" as "rgb(r, g, b)".
std::string hex_colors_as_rgb(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t n = 0;
        while (text[i] == '#' && i + 1 + n < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1 + n])))
            ++n;
        const bool ends = i + 1 + n == text.size() || !std::isalnum(static_cast<unsigned char>(text[i + 1 + n]));
        if (text[i] != '#' || !ends || (n != 3 && n != 6)) {
            out += text[i];
            continue;
        }
        auto channel = [&](std::size_t k) {
            const std::string hex = n == 3 ? std::string(2, text[i + 1 + k]) : text.substr(i + 1 + 2 * k, 2);
            return std::to_string(std::stoi(hex, nullptr, 16));
        };
        out += "rgb(" + channel(0) + ", " + channel(1) + ", " + channel(2) + ")";
        i += n;
    }
    return out;
}

// A value text with the differences of notation between the two serialisations taken
// out: CSS escapes spelled out, letters in lower case, hexadecimal colours as rgb(), no
// blank after a comma, a zero length written "0", "initial" as the value it stands for,
// and a corner radius with equal halves written once.
std::string normalized(const std::string& name, const std::string& text) {
    if (text == "initial" && INITIAL_VALUES.contains(name)) return INITIAL_VALUES.at(name);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
            std::size_t j = i + 1;
            std::uint32_t cp = 0;
            while (j < text.size() && j < i + 7 && std::isxdigit(static_cast<unsigned char>(text[j])))
                cp = cp * 16 + static_cast<std::uint32_t>(std::stoul(std::string(1, text[j++]), nullptr, 16));
            if (j < text.size() && text[j] == ' ') ++j;
            if (cp < 0x80) out += static_cast<char>(cp);
            i = j - 1;
            continue;
        }
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string zeroes;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const bool starts = i == 0 || out[i - 1] == ' ' || out[i - 1] == ',' || out[i - 1] == '(';
        const bool ends = i + 3 == out.size() || (i + 3 < out.size() && (out[i + 3] == ' ' || out[i + 3] == ',' ||
                                                                         out[i + 3] == ')'));
        if (starts && ends && out.compare(i, 3, "0px") == 0) {
            zeroes += '0';
            i += 2;
            continue;
        }
        zeroes += out[i];
    }
    out = hex_colors_as_rgb(zeroes);
    std::string commas;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == ' ' && i > 0 && out[i - 1] == ',') continue;
        commas += out[i];
    }
    out = commas;
    if (name.size() > 7 && name.compare(name.size() - 7, 7, "-radius") == 0) {
        const auto space = out.find(' ');
        if (space != std::string::npos && out.substr(0, space) == out.substr(space + 1)) out.resize(space);
    }
    return out;
}

// One line per rule, depth first, as the Chromium dump has them; `blocks` gets each
// line's declaration block (null for rules that are not style rules).
void describe(const std::vector<CssRule>& rules, const ReadGuard& g, std::vector<std::string>& out,
              std::vector<const DeclarationBlock*>& blocks) {
    for (const auto& r : rules) {
        blocks.resize(out.size());
        blocks.push_back(nullptr);
        if (auto* s = std::get_if<std::shared_ptr<StyleRule>>(&r.rule)) {
            blocks.back() = (*s)->declarations.get();
            auto names = (*s)->declarations->property_names();
            std::sort(names.begin(), names.end());
            std::string line = "style " + std::to_string((*s)->selector_count()) + " ";
            for (std::size_t k = 0; k < names.size(); ++k) line += (k ? "," : "") + names[k];
            out.push_back(line);
        } else if (auto* m = std::get_if<std::shared_ptr<MediaRule>>(&r.rule)) {
            out.push_back("media");
            describe((*m)->rules, g, out, blocks);
        } else if (auto* su = std::get_if<std::shared_ptr<SupportsRule>>(&r.rule)) {
            out.push_back("supports");
            describe((*su)->rules, g, out, blocks);
        } else if (auto* k = std::get_if<std::shared_ptr<KeyframesRule>>(&r.rule)) {
            out.push_back("keyframes " + (*k)->name + " " + std::to_string((*k)->keyframes.size()));
        } else if (std::get_if<std::shared_ptr<FontFaceRule>>(&r.rule)) {
            out.push_back("font-face");
        } else if (std::get_if<std::shared_ptr<ImportRule>>(&r.rule)) {
            out.push_back("import");
        } else if (auto* o = std::get_if<std::shared_ptr<OtherRule>>(&r.rule)) {
            out.push_back("other " + (*o)->name);
        }
    }
}

// The longhands Chromium reads from the stylesheet that this engine does not know, so
// the comparison leaves them out. A name that appears here newly (a property the engine
// lost, or a new one in the stylesheet) or disappears (one the engine learnt) fails
// the test: update the list on purpose.
const std::set<std::string> DROPPED_PROPERTIES = {
    "-webkit-tap-highlight-color", "animation-range-end", "animation-range-start", "animation-timeline",
    "appearance", "backface-visibility", "border-image-outset", "border-image-repeat", "border-image-slice",
    "border-image-source", "border-image-width", "border-inline-end-width", "caption-side", "clip",
    "color-scheme", "counter-increment", "counter-reset", "fill", "filter", "font-feature-settings",
    "font-kerning", "font-language-override", "font-optical-sizing", "font-size-adjust",
    "font-variant-alternates", "font-variant-caps", "font-variant-east-asian", "font-variant-emoji",
    "font-variant-ligatures", "font-variant-numeric", "font-variant-position", "isolation", "line-break",
    "margin-inline-end", "mask-image", "mask-size", "overflow-anchor", "print-color-adjust", "resize",
    "scroll-behavior", "text-decoration-skip-ink", "text-shadow", "text-size-adjust", "text-underline-offset",
    "touch-action", "transition-behavior", "user-select",
};

// Declarations (longhand, Chromium's value) whose value this engine writes differently
// even after normalized(). A new difference fails the test, and so does one listed here
// that has gone.
const std::set<std::pair<std::string, std::string>> KNOWN_VALUE_DIFFERENCES = {
    // The same shadows: Chromium writes the colour first.
    {"box-shadow", "rgba(13, 110, 253, 0.25) 0px 0px 0px 0.25rem"},
    {"box-shadow", "rgb(255, 255, 255) 0px 0px 0px 1px, rgba(13, 110, 253, 0.25) 0px 0px 0px 0.25rem"},
    // The same length: Chromium folds the nested calc().
    {"width", "calc(1.5em + 3.75rem)"},
    // The same size: Chromium writes the implied "auto" height.
    {"background-size", "100% auto"},
    // Chromium keeps a custom property's number as written (".5"); here it is "0.5".
    {"--bs-btn-focus-box-shadow", "0 0 0 0.25rem rgba(var(--bs-btn-focus-shadow-rgb), .5)"},
    // The animation shorthand's omitted duration: "auto" in Chromium, 0s here.
    {"animation-duration", "auto"},
    // A custom property's percentage cut to six digits here ("42.8571%").
    {"--bs-aspect-ratio", "42.8571428571%"},
};

TEST(Bootstrap, RulesAndDeclarationsMatchChromium) {
    std::string css = read_file(FRELM_BUILD_DATA "/bootstrap.css");
    ASSERT_FALSE(css.empty()) << FRELM_BUILD_DATA "/bootstrap.css is missing: run "
                                 "bash packages/frelm/tests/data/fetch-bootstrap.sh <build dir>";
    std::vector<std::string> expected;
    std::set<std::string> dropped;
    {
        std::istringstream in(read_file(FRELM_TEST_DATA "/bootstrap-counts.txt"));
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '#') expected.push_back(filtered(line, dropped));
    }
    ASSERT_GT(expected.size(), 1000u);
    std::string dropped_text;
    for (const auto& n : dropped) dropped_text += "    \"" + n + "\",\n";
    EXPECT_EQ(dropped, DROPPED_PROPERTIES) << "the longhands left out now:\n" << dropped_text;

    ParseOptions o;
    o.lock = SharedRwLock::create();
    auto sheet = Stylesheet::parse(css, o);
    ReadGuard g(o.lock);
    std::vector<std::string> got;
    std::vector<const DeclarationBlock*> blocks;
    describe(sheet->rules(g), g, got, blocks);
    blocks.resize(got.size());

    ASSERT_EQ(got.size(), expected.size());
    std::size_t mismatches = 0;
    for (std::size_t k = 0; k < got.size(); ++k) {
        if (got[k] != expected[k] && ++mismatches <= 20)
            ADD_FAILURE() << "rule " << k << "\n  chromium: " << expected[k] << "\n  frelm:    " << got[k];
    }
    EXPECT_EQ(mismatches, 0u);

    // Each declaration's value, as this engine serialises it, against Chromium's.
    std::istringstream in(read_file(FRELM_TEST_DATA "/bootstrap-values.txt"));
    std::string line;
    std::size_t compared = 0, value_mismatches = 0;
    std::set<std::pair<std::string, std::string>> differences;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab1 = line.find('\t');
        const auto tab2 = line.find('\t', tab1 + 1);
        ASSERT_NE(tab2, std::string::npos) << line;
        const std::size_t rule = std::stoul(line.substr(0, tab1));
        const std::string name = line.substr(tab1 + 1, tab2 - tab1 - 1);
        const std::string value = line.substr(tab2 + 1);
        ASSERT_LT(rule, blocks.size()) << line;
        ASSERT_NE(blocks[rule], nullptr) << line;
        if (!known_here(name)) continue;
        ++compared;
        const std::string ours = blocks[rule]->property_value(name);
        // A longhand of a shorthand that holds var() waits for the substitution: Chromium
        // gives it no value, this engine the shorthand's.
        if (value.empty() && ours.find("var(") != std::string::npos) continue;
        if (normalized(name, ours) == normalized(name, value)) continue;
        differences.emplace(name, value);
        if (KNOWN_VALUE_DIFFERENCES.contains({name, value})) continue;
        if (++value_mismatches <= 40)
            ADD_FAILURE() << "rule " << rule << " " << name << "\n  chromium: " << value << "\n  frelm:    " << ours;
    }
    EXPECT_GT(compared, 5000u);
    EXPECT_EQ(value_mismatches, 0u);
    for (const auto& known : KNOWN_VALUE_DIFFERENCES) {
        EXPECT_TRUE(differences.contains(known))
            << known.first << ": " << known.second << " now matches: take it off KNOWN_VALUE_DIFFERENCES";
    }
}

}  // namespace
