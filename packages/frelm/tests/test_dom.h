// A tiny element tree for the tests: just enough of a document to implement the
// engine's element interface (tags, attributes, classes, state, style attribute,
// the hidden/bgcolor presentational hints) and to style a tree top-down.
#pragma once

#include <frelm/element.h>
#include <frelm/snapshot.h>
#include <frelm/style_data.h>
#include <frelm/stylesheet.h>
#include <frelm/stylist.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace frelm_test {

using frelm::Atom;

// Parents own their children through unique_ptr and children point back with a plain pointer, so a
// parent must outlive any child still attached to it. Each element is allocated on its own and can
// be neither copied nor moved, which keeps its address stable for identity() and for the
// references handed out by add().
class TestElement final : public frelm::Element {
public:
    // local_ is built from the member because the parameter has already been moved from. This
    // relies on tag_ being declared before local_, as members are initialised in declaration
    // order.
    explicit TestElement(std::string tag) : tag_(std::move(tag)), local_(tag_) {}

    /// Appends a child element; attributes as name/value pairs.
    TestElement& add(std::string tag, std::vector<std::pair<std::string, std::string>> attrs = {}) {
        auto child = std::make_unique<TestElement>(std::move(tag));
        child->parent_ = this;
        // Going through set_attribute fills the parsed id, classes and style as well as the raw
        // list.
        for (auto& [n, v] : attrs) child->set_attribute(n, v);
        children_.push_back(std::move(child));
        // The reference stays valid when more children are added, since growing the vector moves
        // only the pointers.
        return *children_.back();
    }
    /// Adds a text child (it makes the element non-empty and is otherwise invisible here).
    TestElement& text() { ++text_children_; return *this; }

    // Replaces the value in place if the name exists, so names stay unique and keep their order.
    // Names are compared exactly, without case folding. on_attribute must run after the list has
    // changed because it reads the new value from there.
    void set_attribute(const std::string& name, const std::string& value) {
        for (auto& a : attrs_)
            if (a.first == name) { a.second = value; on_attribute(name); return; }
        attrs_.emplace_back(name, value);
        on_attribute(name);
    }
    // Removing an absent name is harmless: on_attribute finds no value and resets what it derives
    // from that name.
    void remove_attribute(const std::string& name) {
        std::erase_if(attrs_, [&](const auto& a) { return a.first == name; });
        on_attribute(name);
    }
    // Changes only the bits in the mask. Neither the dirty flag nor the style data is touched.
    void set_state(std::uint64_t bits, bool on) { state_ = on ? (state_ | bits) : (state_ & ~bits); }
    /// Removes child `i` from the tree and gives it back.
    std::unique_ptr<TestElement> remove_child(std::size_t i) {
        // at() throws on a bad index before anything has changed. The move leaves a null slot,
        // which the erase then closes.
        auto c = std::move(children_.at(i));
        children_.erase(children_.begin() + long(i));
        // Without this the detached element would still report its old parent and would not count
        // as a root.
        c->parent_ = nullptr;
        return c;
    }
    /// Every element of the subtree in tree order (this one first).
    std::vector<TestElement*> subtree() {
        // The result doubles as the work queue: the size is read again on each turn, so elements
        // appended here have their own children visited later. For a root with children a and c,
        // where a holds b, the result is root, a, c, b. An index is used because push_back may
        // invalidate iterators.
        std::vector<TestElement*> out{this};
        for (std::size_t i = 0; i < out.size(); ++i)
            for (auto& c : out[i]->children_) out.push_back(c.get());
        return out;
    }
    // Kept apart from the state bits, so element_state() does not show it; match_state reads it
    // for :checked.
    void set_checked(bool c) { checked_ = c; }
    const std::vector<std::unique_ptr<TestElement>>& children() const { return children_; }
    TestElement* parent() const { return parent_; }
    TestElement& child(std::size_t i) const { return *children_.at(i); }

    // ---- frelm::Element ----
    const Element* parent_element() const override { return parent_; }
    const Element* first_element_child() const override { return children_.empty() ? nullptr : children_[0].get(); }
    const Element* next_sibling_element() const override { return sibling(+1); }
    const Element* prev_sibling_element() const override { return sibling(-1); }
    bool is_root_element() const override { return parent_ == nullptr; }
    // Text counts here, although the child and sibling walks do not see it.
    bool is_empty_element() const override { return children_.empty() && text_children_ == 0; }
    Atom local_name() const override { return local_; }
    std::optional<Atom> id() const override { return id_; }
    bool has_class(const Atom& name, frelm::CaseSensitivity cs) const override {
        for (const Atom& c : classes_)
            if (cs == frelm::CaseSensitivity::CaseSensitive ? c == name : c.eq_ignore_ascii_case(name)) return true;
        return false;
    }
    void each_class(const std::function<void(const Atom&)>& callback) const override {
        for (const Atom& c : classes_) callback(c);
    }
    // An absent attribute fails every operation, while an empty value is still handed to the
    // operator.
    bool match_attribute(const Atom& name, const frelm::AttrOperation& op) const override {
        const std::string* v = find_attribute(name.view());
        return v && op.matches(*v);
    }
    std::optional<std::string> attribute_value(const Atom& name) const override {
        const std::string* v = find_attribute(name.view());
        if (!v) return std::nullopt;
        return *v;
    }
    // Hover, active and focus come from the state bits; the other handled classes are worked out
    // from the tag, the attributes or the checked flag. Pseudo-classes not listed do not match.
    bool match_state(frelm::StatePseudoClass pc) const override {
        using P = frelm::StatePseudoClass;
        using S = frelm::ElementState;
        switch (pc) {
        case P::Hover: return state_ & S::HOVER;
        case P::Active: return state_ & S::ACTIVE;
        case P::Focus: return state_ & S::FOCUS;
        case P::FocusVisible: return state_ & S::FOCUSRING;
        // Not the plain opposite of :disabled: a div, which is no form control, matches neither.
        case P::Enabled: return is_form_control() && !attribute_value(Atom("disabled"));
        case P::Disabled: return is_form_control() && attribute_value(Atom("disabled")).has_value();
        case P::Checked: return checked_;
        case P::Link:
        case P::AnyLink: return (tag_ == "a" || tag_ == "area") && attribute_value(Atom("href")).has_value();
        default: return false;
        }
    }
    std::shared_ptr<const frelm::DeclarationBlock> style_attribute() const override { return style_; }
    // Hints are built again from the raw attributes on each call. "hidden" counts whatever its
    // value is. "bgcolor" needs a leading # and at least four characters, as in "#abc", and is
    // skipped if the colour does not parse.
    void collect_presentational_hints(frelm::HintSink& sink) const override {
        for (const auto& a : attrs_) {
            if (a.first == "hidden") sink.push_back(frelm::DeclarationBlock::parse_single("display", "none"));
            if (a.first == "bgcolor" && a.second.size() >= 4 && a.second[0] == '#')
                if (auto b = frelm::DeclarationBlock::parse_single("background-color", a.second)) sink.push_back(b);
        }
    }
    // The address is unique only while the element lives; a later element may get the same one.
    std::uint64_t identity() const override { return reinterpret_cast<std::uintptr_t>(this); }
    std::uint64_t element_state() const override { return state_; }
    frelm::ElementData* style_data() const override { return data_.get(); }
    // Creates the data on first use, through a const element, hence the mutable member. Nothing
    // here is synchronised, so two threads must not create data for the same element at once.
    frelm::ElementData& ensure_style_data() const override {
        if (!data_) data_ = std::make_unique<frelm::ElementData>();
        return *data_;
    }
    // Pointers and references obtained from style_data() or ensure_style_data() dangle after this.
    void clear_style_data() const override { data_.reset(); }
    bool has_dirty_descendants() const override { return dirty_.load(std::memory_order_relaxed); }
    // Marks this element and then its ancestors, stopping at the first one already marked. The
    // early stop relies on a marked ancestor having all its own ancestors marked too.
    void set_dirty_descendants() const override {
        dirty_.store(true, std::memory_order_relaxed);
        for (auto* p = parent_; p; p = p->parent_)
            if (p->dirty_.exchange(true)) break;
    }
    // Clears this element's flag only. If a descendant stays marked, a later marking below it
    // stops there and does not reach this element, so a caller has to clear the descendants as
    // well.
    void clear_dirty_descendants() const override { dirty_.store(false, std::memory_order_relaxed); }

private:
    bool is_form_control() const {
        return tag_ == "button" || tag_ == "input" || tag_ == "select" || tag_ == "textarea";
    }
    // The pointer leads into attrs_ and is valid only until the attributes next change. Null means
    // absent, not empty.
    const std::string* find_attribute(std::string_view name) const {
        for (const auto& a : attrs_)
            if (a.first == name) return &a.second;
        return nullptr;
    }
    // the id and the class names are kept split and interned, as a document keeps them
    void on_attribute(const std::string& name) {
        if (name == "id") {
            const std::string* v = find_attribute("id");
            id_ = v ? std::optional<Atom>(Atom(*v)) : std::nullopt;
        }
        if (name == "class") {
            // Cleared first, so a removed attribute leaves no classes behind and a new value
            // replaces the old ones.
            classes_.clear();
            const std::string* v = find_attribute("class");
            const std::string_view s = v ? std::string_view(*v) : std::string_view();
            auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
            std::size_t i = 0;
            // Skips whitespace, then takes the run up to the next whitespace: " a  b " gives "a"
            // and "b". After trailing whitespace the run is empty and nothing is added.
            while (i < s.size()) {
                while (i < s.size() && ws(s[i])) ++i;
                std::size_t j = i;
                while (j < s.size() && !ws(s[j])) ++j;
                if (j > i) classes_.emplace_back(s.substr(i, j - i));
                i = j;
            }
        }
        if (name == "style") {
            auto v = attribute_value(Atom("style"));
            // Parsed once per change instead of on each style_attribute() call; null when the
            // attribute is gone.
            style_ = v ? frelm::DeclarationBlock::parse_style_attribute(*v) : nullptr;
        }
    }
    // Finds this element by searching the parent's list, so the cost grows with the number of
    // siblings.
    const TestElement* sibling(int dir) const {
        if (!parent_) return nullptr;
        const auto& sibs = parent_->children_;
        for (std::size_t i = 0; i < sibs.size(); ++i) {
            if (sibs[i].get() != this) continue;
            // Signed, so that stepping back from the first child gives -1 and is caught by the
            // range check instead of wrapping round.
            long j = long(i) + dir;
            if (j < 0 || j >= long(sibs.size())) return nullptr;
            return sibs[std::size_t(j)].get();
        }
        return nullptr;
    }

    std::string tag_;
    Atom local_;
    std::vector<std::pair<std::string, std::string>> attrs_;
    std::optional<Atom> id_;
    std::vector<Atom> classes_;
    std::uint64_t state_ = 0;
    mutable std::unique_ptr<frelm::ElementData> data_;
    // Atomic, so that several elements can mark a shared ancestor at the same time.
    mutable std::atomic<bool> dirty_{false};
    bool checked_ = false;
    int text_children_ = 0;
    TestElement* parent_ = nullptr;
    std::vector<std::unique_ptr<TestElement>> children_;
    std::shared_ptr<const frelm::DeclarationBlock> style_;
};

/// A stylist with its lock, and top-down styling of a test tree.
class Styler {
public:
    explicit Styler(frelm::Device device = default_device()) : lock_(frelm::SharedRwLock::create()), stylist_(device) {}

    static frelm::Device default_device() {
        frelm::Device d;
        // Tests compute from these numbers: 10vw is 62px, and 10vmin is 33px because the height is
        // the smaller side.
        d.viewport_width = 620;
        d.viewport_height = 330;
        return d;
    }

    std::shared_ptr<frelm::Stylesheet> add_sheet(std::string_view css, frelm::Origin origin = frelm::Origin::Author) {
        frelm::ParseOptions o;
        o.origin = origin;
        // All sheets share this lock, so a single read guard covers them together.
        o.lock = lock_;
        // Relative url() values resolve against the directory of this address.
        o.base_url = "https://example.test/css/site.css";
        auto sheet = frelm::Stylesheet::parse(css, o);
        frelm::ReadGuard g(lock_);
        stylist_.append_stylesheet(sheet);
        return sheet;
    }
    frelm::Stylist& stylist() { return stylist_; }
    const std::shared_ptr<frelm::SharedRwLock>& lock() const { return lock_; }

    /// Styles `e` after its ancestors (nothing cached: each call restyles the chain).
    frelm::ElementStyles style(const TestElement& e) {
        frelm::ReadGuard g(lock_);
        // Takes in sheets added since the last call, so it has to run before any element of the
        // chain is resolved.
        stylist_.flush(g);
        return style_chain(e, g);
    }
    frelm::ComputedStyle primary(const TestElement& e) { return style(e).primary; }

private:
    // Recurses up to the root, so each element is resolved with its parent's finished primary
    // style. At the root the parent style stays null.
    frelm::ElementStyles style_chain(const TestElement& e, const frelm::ReadGuard& g) {
        frelm::ComputedStyle parent;
        if (e.parent()) parent = style_chain(*e.parent(), g).primary;
        return stylist_.resolve_style(e, parent.get(), g);
    }

    std::shared_ptr<frelm::SharedRwLock> lock_;
    frelm::Stylist stylist_;
};

}  // namespace frelm_test
