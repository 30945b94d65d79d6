// The element interface the style engine walks, over the document's nodes.
#include "names.hpp"

#include <quarn_dom/node.hpp>

#include <frelm/stylesheet.h>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace quarn_dom {

namespace {

// Tree steps see elements only: anonymous blocks, text and comments are stepped over.
const Node* element_parent(const Node& n) {
    // Only the direct parent is looked at: when it is not an element the answer is null, with no
    // further climb.
    if (!n.parent) return nullptr;
    const Node& p = (*n.store)[*n.parent];
    return p.is_element() ? &p : nullptr;
}

// A positive `dir` searches forward, anything else backward. A node's position is not taken from
// the node but found by scanning the parent's child list, so one step costs time linear in the
// number of siblings.
const Node* sibling_element(const Node& n, int dir) {
    if (!n.parent) return nullptr;
    const Node& p = (*n.store)[*n.parent];
    const auto& c = p.children;
    std::size_t i = 0;
    while (i < c.size() && c[i] != n.id) ++i;
    // A node that names a parent whose child list lacks it has no siblings here. Without this
    // return the backward loop would start from the end of the list.
    if (i == c.size()) return nullptr;
    if (dir > 0) {
        for (std::size_t j = i + 1; j < c.size(); ++j)
            if (const Node& s = (*n.store)[c[j]]; s.is_element()) return &s;
    } else {
        // The index is unsigned, so it is tested before it is decremented: from i = 2 the loop
        // visits 1 and 0, and from i = 0 it does not run.
        for (std::size_t j = i; j-- > 0;)
            if (const Node& s = (*n.store)[c[j]]; s.is_element()) return &s;
    }
    return nullptr;
}

// ---- presentational hints -------------------------------------------------------------

/// A number in decimal notation: optional sign, digits with an optional fraction, optional
/// exponent; no blanks, no "inf"/"nan", no hexadecimal. None unless finite as a 32-bit float.
std::optional<float> parse_decimal(std::string_view t) {
    // The grammar is checked by hand first, because from_chars alone would take "inf" and "nan"
    // and would stop quietly before trailing text.
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "." and "+"
    // do not.
    std::size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    // Past this check the text holds at least one digit, so reading t[0] further down is in range.
    if (digits == 0) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        // An exponent mark must be followed by digits: "1e" and "1e+" give none.
        std::size_t exp_digits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;
    // from_chars takes no leading '+'
    const std::size_t from = t[0] == '+' ? 1 : 0;
    float v = 0;
    // A well-formed number can still fail here: "1e39" is beyond the largest 32-bit float and
    // gives none.
    auto [end, ec] = std::from_chars(t.data() + from, t.data() + t.size(), v, std::chars_format::general);
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Writes the shortest text that reads back as the same float, independent of locale: 12.50 becomes
// "12.5" and 100 becomes "100". That form always fits the 64 bytes, which is why the error code
// can be ignored.
std::string number_text(float v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    return std::string(buf, end);
}

/// The CSS text of a width or height attribute's length; none when it gives no hint.
std::optional<std::string> hint_length(std::string_view v, bool zero_gives_nothing) {
    // The suffix is matched in lower case only. A bare "px" leaves an empty number, which gives
    // none.
    if (v.size() >= 2 && v.ends_with("px")) {
        auto n = parse_decimal(v.substr(0, v.size() - 2));
        if (!n) return std::nullopt;
        return number_text(*n) + "px";
    }
    // Percentages stay percentages: "50%" comes back as "50%". As with "px", a zero is kept here
    // whatever `zero_gives_nothing` says.
    if (!v.empty() && v.back() == '%') {
        auto n = parse_decimal(v.substr(0, v.size() - 1));
        if (!n) return std::nullopt;
        return number_text(*n) + "%";
    }
    auto n = parse_decimal(v);
    // The zero rule reaches unitless values only. With the flag set "0" gives none but "0px" still
    // gives "0px"; without it "0" gives "0px".
    if (!n || (zero_gives_nothing && *n == 0)) return std::nullopt;
    return number_text(*n) + "px";
}

struct HexColor {
    std::uint8_t r = 0, g = 0, b = 0;
};

// The value 0 to 15 of a digit in either case, or -1 for any other character, which the caller
// tests for as a negative.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// "#" and exactly three or six hexadecimal digits.
std::optional<HexColor> parse_hex_color(std::string_view t) {
    if (t.empty() || t[0] != '#' || (t.size() != 4 && t.size() != 7)) return std::nullopt;
    // The length check above leaves three or six digits, so the index i - 1 stays within 0 to 5.
    // With three digits the last three entries stay unset and must not be read.
    int d[6];
    for (std::size_t i = 1; i < t.size(); ++i)
        if ((d[i - 1] = hex_digit(t[i])) < 0) return std::nullopt;
    // Multiplying by 17 doubles a digit (16 + 1): "#f80" gives 15 * 17 = 255, 8 * 17 = 136 and 0.
    if (t.size() == 4) return HexColor{std::uint8_t(d[0] * 17), std::uint8_t(d[1] * 17), std::uint8_t(d[2] * 17)};
    // Each pair is high digit then low digit: "#1a2b3c" gives 1 * 16 + 10 = 26, then 43 and 60.
    return HexColor{std::uint8_t(d[0] * 16 + d[1]), std::uint8_t(d[2] * 16 + d[3]), std::uint8_t(d[4] * 16 + d[5])};
}

std::shared_ptr<const frelm::DeclarationBlock> hint_block(std::string_view property, const std::string& value) {
    return frelm::DeclarationBlock::parse_single(property, value);
}

}  // namespace

const frelm::Element* NodeElement::parent_element() const {
    const Node* p = element_parent(*node);
    return p ? &p->as_frelm() : nullptr;
}

const frelm::Element* NodeElement::first_element_child() const {
    for (NodeId c : node->children)
        if (const Node& n = (*node->store)[c]; n.is_element()) return &n.as_frelm();
    return nullptr;
}

// Each call searches the parent's child list afresh, so walking a whole row of siblings this way
// takes quadratic time.
const frelm::Element* NodeElement::next_sibling_element() const {
    const Node* s = sibling_element(*node, 1);
    return s ? &s->as_frelm() : nullptr;
}

const frelm::Element* NodeElement::prev_sibling_element() const {
    const Node* s = sibling_element(*node, -1);
    return s ? &s->as_frelm() : nullptr;
}

// True for a node without a parent and for one whose parent has none, that is, for the top of the
// tree and its direct children.
bool NodeElement::is_root_element() const {
    if (!node->parent) return true;
    return !(*node->store)[*node->parent].parent.has_value();
}

bool NodeElement::is_empty_element() const { return node->children.empty(); }

frelm::Atom NodeElement::local_name() const {
    return node->node.element ? node->node.element->name.local : frelm::Atom();
}

frelm::Atom NodeElement::namespace_url() const {
    return node->node.element ? node->node.element->name.ns : frelm::Atom();
}

std::optional<frelm::Atom> NodeElement::id() const {
    return node->node.element ? node->node.element->id : std::nullopt;
}

// The exact comparison comes first; the ASCII case-insensitive one runs only when it fails and the
// caller asked for it.
bool NodeElement::has_class(const frelm::Atom& name, frelm::CaseSensitivity cs) const {
    if (!node->node.element) return false;
    for (const frelm::Atom& c : node->node.element->classes)
        if (c == name || (cs == frelm::CaseSensitivity::AsciiCaseInsensitive && c.eq_ignore_ascii_case(name)))
            return true;
    return false;
}

void NodeElement::each_class(const std::function<void(const frelm::Atom&)>& callback) const {
    if (!node->node.element) return;
    for (const frelm::Atom& c : node->node.element->classes) callback(c);
}

// An absent attribute matches no operation, whatever `op` is.
bool NodeElement::match_attribute(const frelm::Atom& local, const frelm::AttrOperation& op) const {
    const std::string* v = node->attribute_value(local);
    return v && op.matches(*v);
}

// An attribute present with an empty value gives an empty string, not none; the text is copied
// out.
std::optional<std::string> NodeElement::attribute_value(const frelm::Atom& local) const {
    const std::string* v = node->attribute_value(local);
    if (!v) return std::nullopt;
    return *v;
}

bool NodeElement::match_state(frelm::StatePseudoClass pc) const {
    const std::uint64_t s = node->element_state;
    using P = frelm::StatePseudoClass;
    switch (pc) {
    // The masked 64-bit value converts to bool as "not zero", so a high bit counts as well as a
    // low one.
    case P::Hover: return s & state::HOVER;
    case P::Active: return s & state::ACTIVE;
    case P::Focus: return s & state::FOCUS;
    case P::FocusVisible: return s & state::FOCUSRING;
    case P::Enabled: return s & state::ENABLED;
    case P::Disabled: return s & state::DISABLED;
    // Read from the checkbox's own slot, not from the state bits; an element without that slot is
    // never checked.
    case P::Checked: {
        if (!node->node.element) return false;
        auto* cb = node->node.element->special_data.get<CheckboxSlot>();
        return cb && cb->checked;
    }
    // Both pseudo-classes get the same answer: an `a` or `area` that has an `href`, even an empty
    // one.
    case P::Link:
    case P::AnyLink: {
        const Names& n = names();
        return (node->is_named(n.a) || node->is_named(n.area)) && node->attribute_value(n.href) != nullptr;
    }
    default: return false;
    }
}

std::shared_ptr<const frelm::DeclarationBlock> NodeElement::style_attribute() const {
    return node->node.element ? node->node.element->style_attribute : nullptr;
}

// Legacy attributes, in attribute order; each gives at most one single-declaration block.
void NodeElement::collect_presentational_hints(frelm::HintSink& sink) const {
    if (!node->node.element) return;
    static const frelm::Atom hidden("hidden"), align("align"), width("width"), height("height"),
        bgcolor("bgcolor");
    static const frelm::Atom table("table"), td("td"), th("th"), hr("hr"), col("col"), tr("tr"), thead("thead"),
        tbody("tbody"), tfoot("tfoot");
    // These blocks are built once, on the first call, and then shared by every element that needs
    // them. The -webkit- values, unlike plain left, center and right, also align block children.
    static const std::shared_ptr<const frelm::DeclarationBlock> display_none = hint_block("display", "none"),
                                                                  align_left = hint_block("text-align", "-webkit-left"),
                                                                  align_center =
                                                                      hint_block("text-align", "-webkit-center"),
                                                                  align_right =
                                                                      hint_block("text-align", "-webkit-right");
    const ElementData& e = *node->node.element;
    const frelm::Atom& name = e.name.local;
    for (const Attribute& a : e.attrs.inner) {
        const frelm::Atom& attr = a.name.local;
        const std::string& v = a.value;
        // Starts null for each attribute; an unknown attribute, an unsuitable element or an
        // unusable value leaves it so, and nothing is pushed.
        std::shared_ptr<const frelm::DeclarationBlock> block;
        if (attr == hidden) {
            // Presence alone counts: the value is not read, so hidden="false" hides too.
            block = display_none;
        } else if (attr == align) {
            if (v == "left") block = align_left;
            else if (v == "center") block = align_center;
            else if (v == "right") block = align_right;
        } else if (attr == width) {
            // Only a table drops a unitless zero: width="0" gives no hint on a table but "0px" on
            // a td.
            if (name == table || name == td || name == th || name == hr || name == col || name == tr)
                if (auto len = hint_length(v, name == table)) block = hint_block("width", *len);
        } else if (attr == height) {
            if (name == table || name == thead || name == tbody || name == tfoot)
                if (auto len = hint_length(v, false)) block = hint_block("height", *len);
        } else if (attr == bgcolor) {
            // "#f80" becomes "rgb(255, 136, 0)"; colour names give no hint.
            if (auto c = parse_hex_color(v))
                block = hint_block("background-color", "rgb(" + std::to_string(c->r) + ", " + std::to_string(c->g) +
                                                           ", " + std::to_string(c->b) + ")");
        }
        // The move empties only the local pointer; the shared static blocks keep their own
        // reference.
        if (block) sink.push_back(std::move(block));
    }
}

// Shifted by one so that node id 0 does not yield identity 0.
std::uint64_t NodeElement::identity() const { return node->id + 1; }

std::uint64_t NodeElement::element_state() const { return node->element_state; }

// Null until ensure_style_data has run. The pointer leads into the node's own optional, so it must
// not be kept across clear_style_data.
frelm::ElementData* NodeElement::style_data() const {
    return node->frelm_element_data ? &*node->frelm_element_data : nullptr;
}

// Existing data is returned untouched, its damage included. The method is const on this view but
// changes the node.
frelm::ElementData& NodeElement::ensure_style_data() const {
    if (!node->frelm_element_data) node->frelm_element_data.emplace();  // all damage
    return *node->frelm_element_data;
}

void NodeElement::clear_style_data() const { node->frelm_element_data.reset(); }

// The acquire load pairs with the release stores of the two methods below.
bool NodeElement::has_dirty_descendants() const { return node->dirty_descendants.load(std::memory_order_acquire); }

void NodeElement::set_dirty_descendants() const {
    // Style threads call this for different elements at once: every flag is set by exchange,
    // and the walk stops at the first ancestor that already had it.
    node->dirty_descendants.store(true, std::memory_order_release);
    node->mark_ancestors_dirty();
}

// The traversal calls this when it is done with an element, its damage computed: the
// layout walks find that damage through the marks.
void NodeElement::clear_dirty_descendants() const {
    // Only this element's flag is cleared; the ancestors keep theirs.
    node->dirty_descendants.store(false, std::memory_order_release);
    if (node->frelm_element_data && node->frelm_element_data->damage) node->mark_damaged();
}

}  // namespace quarn_dom
