// Real-world CSS: the bootstrap distribution stylesheet parses with the same rules, the
// same selector counts and the same declarations as headless Chromium reads from it
// (tests/data/bootstrap-counts.txt; declarations compared for the properties this
// engine knows). The CSS itself is fetched by tests/data/fetch-bootstrap.sh.
#include "properties.h"
#include "test_dom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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

// "style <n> a,b,c" with the names filtered to those this engine knows
std::string filtered(const std::string& line) {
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
        if (!n.empty() && known_here(n) && std::find(kept.begin(), kept.end(), n) == kept.end()) kept.push_back(n);
    }
    std::sort(kept.begin(), kept.end());
    std::string out = "style " + count + " ";
    for (std::size_t k = 0; k < kept.size(); ++k) out += (k ? "," : "") + kept[k];
    return out;
}

void describe(const std::vector<CssRule>& rules, const ReadGuard& g, std::vector<std::string>& out) {
    for (const auto& r : rules) {
        if (auto* s = std::get_if<std::shared_ptr<StyleRule>>(&r.rule)) {
            auto names = (*s)->declarations->property_names();
            std::sort(names.begin(), names.end());
            std::string line = "style " + std::to_string((*s)->selector_count()) + " ";
            for (std::size_t k = 0; k < names.size(); ++k) line += (k ? "," : "") + names[k];
            out.push_back(line);
        } else if (auto* m = std::get_if<std::shared_ptr<MediaRule>>(&r.rule)) {
            out.push_back("media");
            describe((*m)->rules, g, out);
        } else if (auto* su = std::get_if<std::shared_ptr<SupportsRule>>(&r.rule)) {
            out.push_back("supports");
            describe((*su)->rules, g, out);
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

TEST(Bootstrap, RulesAndDeclarationsMatchChromium) {
    std::string css = read_file(FRELM_BUILD_DATA "/bootstrap.css");
    if (css.empty()) GTEST_SKIP() << "run tests/data/fetch-bootstrap.sh <build dir> first";
    std::vector<std::string> expected;
    {
        std::istringstream in(read_file(FRELM_TEST_DATA "/bootstrap-counts.txt"));
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '#') expected.push_back(filtered(line));
    }
    ASSERT_GT(expected.size(), 1000u);

    ParseOptions o;
    o.lock = SharedRwLock::create();
    auto sheet = Stylesheet::parse(css, o);
    ReadGuard g(o.lock);
    std::vector<std::string> got;
    describe(sheet->rules(g), g, got);

    ASSERT_EQ(got.size(), expected.size());
    std::size_t mismatches = 0;
    for (std::size_t k = 0; k < got.size(); ++k) {
        if (got[k] != expected[k] && ++mismatches <= 20)
            ADD_FAILURE() << "rule " << k << "\n  chromium: " << expected[k] << "\n  frelm:    " << got[k];
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
