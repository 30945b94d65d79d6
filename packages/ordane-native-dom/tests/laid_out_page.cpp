#include "laid_out_page.hpp"

#include <quarn_dom/resolve.hpp>
#include <quarn_dom_testing/support.hpp>

namespace ordane_native_dom::testing {

quarn_dom::DocumentOptions laid_out_options(std::shared_ptr<quarn_dom::ShellHooks> shell) {
    quarn_dom::DocumentOptions o;
    o.font_context = quarn_dom::testing::test_fonts();
    o.viewport = quarn_dom::ViewportInfo{800, 600, 1.0f, 1.0f, 0};
    o.user_agent_stylesheets = std::vector<std::string>{};
    o.shell_hooks = std::move(shell);
    return o;
}

void add_rules(OrdaneDocument& doc, const std::string& css) {
    auto g = doc.inner_mut();
    g->add_user_agent_stylesheet(std::string(quarn_dom::testing::OUTFIT_RULES) + css);
}

void lay_out(OrdaneDocument& doc) {
    auto g = doc.inner_mut();
    quarn_dom::resolve(*g, 0.0);
    // Hit testing walks the paint order, which the painter sets; without one here, the
    // layout order stands in for it.
    g->nodes->for_each([](quarn_dom::Node& n) {
        auto layout = n.layout_children.borrow();
        if (*layout) *n.paint_children.borrow_mut() = **layout;
    });
}

}  // namespace ordane_native_dom::testing
