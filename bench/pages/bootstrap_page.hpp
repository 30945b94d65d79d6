// The bootstrap page: 5,000 elements carrying the component classes of bootstrap's
// stylesheet, five children to a parent and six levels deep, the kinds taken in turn so
// that every component sits inside every other. Leaves hold a word of text.
// bootstrap_page.py beside this file writes the same page as HTML for the browser engine;
// keep the two in step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bench_pages {

/// CSS both engines add after bootstrap's: the page's font, and the rule the browser's
/// full restyle toggles (chromium_style_times.mjs holds the same text).
inline const char* PAGE_EXTRA_CSS = R"(
:root { --bs-body-font-family: Outfit; --bs-font-sans-serif: Outfit }
.restyle-pass * { text-shadow: none }
)";

/// bootstrap's distribution stylesheet, read once from the build's frelm-data folder
/// (FRELM_BUILD_DATA, defined by the targets that include this); empty when it is missing.
inline const std::string& bootstrap_css() {
    static const std::string css = [] {
        std::ifstream f(FRELM_BUILD_DATA "/bootstrap.css", std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }();
    return css;
}

/// What a benchmark says when bootstrap_css() is empty.
inline const char* BOOTSTRAP_CSS_MISSING = "bootstrap.css missing: run packages/frelm/tests/data/fetch-bootstrap.sh";

/// The text of every leaf.
inline const char* PAGE_TEXT = "Text";

/// The viewport both engines lay the page out in (CSS px).
constexpr int PAGE_WIDTH = 800, PAGE_HEIGHT = 600;

struct PageElement {
    const char* tag;
    const char* cls;  // empty for none
    int parent;       // index of the parent element; -1 for the root
    bool text;        // holds a text child
};

/// The elements in tree order: html, body, then the page.
inline std::vector<PageElement> bootstrap_page(std::size_t elements = 5000) {
    static const std::pair<const char*, const char*> kinds[] = {
        {"div", "container"}, {"div", "row g-3"}, {"div", "col-md-4 col-sm-6"}, {"div", "card shadow-sm"},
        {"div", "card-body"}, {"h5", "card-title"}, {"p", "card-text text-muted"}, {"a", "btn btn-primary btn-sm"},
        {"button", "btn btn-outline-secondary"}, {"span", "badge bg-success"}, {"ul", "nav nav-tabs"},
        {"li", "nav-item"}, {"a", "nav-link active"}, {"input", "form-control"}, {"label", "form-label"},
        {"div", "d-flex justify-content-between align-items-center"}, {"table", "table table-striped"},
        {"div", "alert alert-warning"}, {"small", "text-body-secondary"}, {"div", "mb-3 p-2 border rounded"},
    };
    constexpr std::size_t KINDS = sizeof(kinds) / sizeof(kinds[0]);
    std::vector<PageElement> out{{"html", "", -1, false}, {"body", "", 0, false}};
    std::size_t k = 0;
    // an explicit stack in place of recursion: (parent, depth, children added so far)
    struct Frame {
        int parent;
        int depth;
        int done;
    };
    while (out.size() < elements) {
        std::vector<Frame> stack{{1, 0, 0}};
        while (!stack.empty() && out.size() < elements) {
            Frame& f = stack.back();
            if (f.done == 5) {
                stack.pop_back();
                continue;
            }
            ++f.done;
            const auto& [tag, cls] = kinds[k++ % KINDS];
            const int depth = f.depth;
            out.push_back({tag, cls, f.parent, depth >= 5});
            if (depth < 5) stack.push_back({int(out.size() - 1), depth + 1, 0});
        }
    }
    return out;
}

/// FNV-1a (32 bits) over "tag.class>parent;" of every element ("t" before the ";" for a
/// text): bootstrap_page.py computes the same, so that a figure names the page it was
/// measured on.
inline std::uint32_t page_digest(const std::vector<PageElement>& page) {
    std::uint32_t h = 0x811C9DC5u;
    for (const PageElement& e : page) {
        const std::string s = std::string(e.tag) + "." + e.cls + ">" + std::to_string(e.parent) + (e.text ? "t" : "") + ";";
        for (unsigned char c : s) h = (h ^ c) * 0x01000193u;
    }
    return h;
}

}  // namespace bench_pages
