/*
 * Feeds the same bytes through the CSS parsers and through a full cascade. The sheet is added
 * first, a small fixed tree is built, and the stylist is flushed under a read guard before the
 * walk resolves any style. The results are thrown away.
 */
#include "fuzz_entry.h"

#include "selector.h"
#include "test_dom.h"

#include <string_view>

namespace frelm_test {

void fuzz_one(const std::uint8_t* data, std::size_t size) {
    std::string_view css(reinterpret_cast<const char*>(data), size);
    Styler styler;
    styler.add_sheet(css, frelm::Origin::Author);
    TestElement root("html");
    TestElement& body = root.add("body", {{"class", "a b"}, {"style", std::string(css.substr(0, 256))}});
    TestElement& div = body.add("div", {{"id", "x"}, {"title", "t"}});
    div.add("span").text();
    (void)div;
    body.add("p", {{"hidden", ""}, {"bgcolor", "#123"}});
    // top-down, each element once, its parent's style at hand
    frelm::ReadGuard guard(styler.lock());
    styler.stylist().flush(guard);
    auto walk = [&](const TestElement& e, const frelm::ComputedValues* parent, auto& self) -> void {
        auto styles = styler.stylist().resolve_style(e, parent, guard);
        frelm::resolve_transform(*styles.primary, 100, 50);
        // styles stays on this frame while the children run, since they borrow its primary values
        // by raw pointer.
        for (const auto& c : e.children()) self(*c, styles.primary.get(), self);
    };
    walk(root, nullptr, walk);
    frelm::DeclarationBlock::parse_style_attribute(css);
    frelm::parse_selector_list(frelm::syntax::trim(frelm::syntax::parse_component_values(css)));
    frelm::MediaList::parse(css).evaluate(styler.stylist().device());
}

}  // namespace frelm_test
