// A minimal element tree styled by the real style engine: enough to turn CSS text into
// computed values for the conversion tests and the benchmark.
#pragma once

#include <frelm/element.h>
#include <frelm/lock.h>
#include <frelm/stylesheet.h>
#include <frelm/stylist.h>
#include <frelm/user_agent.h>
#include <frelm_plokk/convert.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace frelm_plokk_test {

using frelm::Atom;

/// An element with a tag, an optional class list and children; no other attributes.
class Node final : public frelm::Element {
public:
    explicit Node(std::string_view tag, std::string_view classes = {}) : local_(tag), classes_(classes) {}

    Node& add(std::string_view tag, std::string_view classes = {}) {
        children_.push_back(std::make_unique<Node>(tag, classes));
        children_.back()->parent_ = this;
        return *children_.back();
    }
    Node* parent() const { return parent_; }
    const std::vector<std::unique_ptr<Node>>& children() const { return children_; }

    const Element* parent_element() const override { return parent_; }
    const Element* first_element_child() const override { return children_.empty() ? nullptr : children_[0].get(); }
    const Element* next_sibling_element() const override { return sibling(1); }
    const Element* prev_sibling_element() const override { return sibling(-1); }
    bool is_root_element() const override { return parent_ == nullptr; }
    bool is_empty_element() const override { return children_.empty(); }
    Atom local_name() const override { return local_; }
    std::optional<Atom> id() const override { return std::nullopt; }
    bool has_class(const Atom& name, frelm::CaseSensitivity cs) const override {
        bool found = false;
        each_class([&](const Atom& c) {
            if (cs == frelm::CaseSensitivity::CaseSensitive ? c == name : c.eq_ignore_ascii_case(name)) found = true;
        });
        return found;
    }
    void each_class(const std::function<void(const Atom&)>& callback) const override {
        std::size_t i = 0;
        while (i < classes_.size()) {
            while (i < classes_.size() && classes_[i] == ' ') ++i;
            std::size_t j = i;
            while (j < classes_.size() && classes_[j] != ' ') ++j;
            if (j > i) callback(Atom(std::string_view(classes_).substr(i, j - i)));
            i = j;
        }
    }
    bool match_attribute(const Atom& name, const frelm::AttrOperation& op) const override {
        auto v = attribute_value(name);
        return v && op.matches(*v);
    }
    std::optional<std::string> attribute_value(const Atom& name) const override {
        if (name.view() == "class" && !classes_.empty()) return classes_;
        return std::nullopt;
    }
    bool match_state(frelm::StatePseudoClass) const override { return false; }
    std::shared_ptr<const frelm::DeclarationBlock> style_attribute() const override { return nullptr; }
    void collect_presentational_hints(frelm::HintSink&) const override {}
    std::uint64_t identity() const override { return reinterpret_cast<std::uintptr_t>(this); }

private:
    const Node* sibling(long dir) const {
        if (!parent_) return nullptr;
        const auto& sibs = parent_->children_;
        for (std::size_t i = 0; i < sibs.size(); ++i) {
            if (sibs[i].get() != this) continue;
            const long j = long(i) + dir;
            return j < 0 || j >= long(sibs.size()) ? nullptr : sibs[std::size_t(j)].get();
        }
        return nullptr;
    }

    Atom local_;
    std::string classes_;
    Node* parent_ = nullptr;
    std::vector<std::unique_ptr<Node>> children_;
};

/// The user-agent sheet plus one author sheet, and top-down styling of a Node tree.
class Styler {
public:
    explicit Styler(std::string_view author_css) : lock_(frelm::SharedRwLock::create()), stylist_(device()) {
        add(frelm::user_agent_stylesheet(), frelm::Origin::UserAgent);
        add(author_css, frelm::Origin::Author);
    }

    /// The primary computed style of `e` (its ancestors styled first).
    frelm::ComputedStyle style(const Node& e) {
        frelm::ReadGuard g(lock_);
        stylist_.flush(g);
        return chain(e, g);
    }

    /// Styles a whole tree top-down, calling `visit(node, style)` for each element.
    template <class Visit>
    void style_tree(const Node& root, Visit&& visit) {
        frelm::ReadGuard g(lock_);
        stylist_.flush(g);
        walk(root, nullptr, g, visit);
    }

private:
    static frelm::Device device() {
        frelm::Device d;
        d.viewport_width = 620;
        d.viewport_height = 330;
        return d;
    }
    void add(std::string_view css, frelm::Origin origin) {
        frelm::ParseOptions o;
        o.origin = origin;
        o.lock = lock_;
        o.base_url = "https://example.test/site.css";
        auto sheet = frelm::Stylesheet::parse(css, o);
        frelm::ReadGuard g(lock_);
        stylist_.append_stylesheet(sheet);
    }
    frelm::ComputedStyle chain(const Node& e, const frelm::ReadGuard& g) {
        frelm::ComputedStyle parent;
        if (e.parent()) parent = chain(*e.parent(), g);
        return stylist_.resolve_style(e, parent.get(), g).primary;
    }
    template <class Visit>
    void walk(const Node& e, const frelm::ComputedValues* parent, const frelm::ReadGuard& g, Visit& visit) {
        frelm::ComputedStyle s = stylist_.resolve_style(e, parent, g).primary;
        visit(e, s);
        for (const auto& c : e.children()) walk(*c, s.get(), g, visit);
    }

    std::shared_ptr<frelm::SharedRwLock> lock_;
    frelm::Stylist stylist_;
};

/// One element's computed style and its conversion (the style keeps calc handles valid).
struct Converted {
    frelm::ComputedStyle computed;
    plokk::LayoutStyle layout;
};

/// Converts the style of a `tag` element with class "t" inside a div with class "p", in a
/// document html > body > div.p > tag.t, under `css`.
inline Converted convert_in(std::string_view css, std::string_view tag = "div") {
    Node html("html");
    Node& target = html.add("body").add("div", "p").add(tag, "t");
    Styler styler(css);
    Converted c;
    c.computed = styler.style(target);
    c.layout = frelm_plokk::to_layout_style(*c.computed);
    return c;
}

/// Converts the style of the target under the declarations `decls` (for the .t rule) and,
/// optionally, `parent_decls` for its parent.
inline Converted convert(std::string_view decls, std::string_view parent_decls = {}) {
    std::string css = ".p{" + std::string(parent_decls) + "} .t{" + std::string(decls) + "}";
    return convert_in(css);
}

}  // namespace frelm_plokk_test
