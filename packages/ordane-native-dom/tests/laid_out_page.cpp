#include "laid_out_page.hpp"

#include <quarn_dom/resolve.hpp>

#include <fstream>
#include <iterator>

namespace ordane_native_dom::testing {

namespace {

text::Blob read_font(const char* name) {
    std::ifstream in(std::string(TROVANE_FONT_DIR) + "/" + name, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text::Blob::from_vector(std::move(bytes));
}

}  // namespace

quarn_dom::DocumentOptions laid_out_options(std::shared_ptr<quarn_dom::ShellHooks> shell) {
    text::FontContext fc{text::CollectionOptions{false}};
    fc.collection.register_fonts(read_font("Outfit_400Regular.ttf"));
    fc.collection.register_fonts(read_font("Outfit_600SemiBold.ttf"));
    quarn_dom::DocumentOptions o;
    o.font_context = text::SharedFontContext(std::move(fc));
    o.viewport = quarn_dom::ViewportInfo{800, 600, 1.0f, 1.0f, 0};
    o.user_agent_stylesheets = std::vector<std::string>{};
    o.shell_hooks = std::move(shell);
    return o;
}

void add_rules(OrdaneDocument& doc, const std::string& css) {
    auto g = doc.inner_mut();
    g->add_user_agent_stylesheet("html { font-family: Outfit; font-size: 16px; line-height: 20px } "
                                 "body { margin: 0 } " + css);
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
