// The element interface through which the engine matches selectors and cascades.
// The document implements it over its own nodes; the engine never sees the node type.
#pragma once

#include <frelm/atom.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frelm {

class DeclarationBlock;

struct ElementData;

/// The element-state bit map (64 bits) that dynamic pseudo-classes match against. The
/// document keeps one word per element; FOCUSRING (matched by :focus-visible) is set and
/// cleared together with FOCUS.
struct ElementState {
    static constexpr std::uint64_t ACTIVE = 0x1, FOCUS = 0x2, HOVER = 0x4, ENABLED = 0x8, DISABLED = 0x10,
                                   CHECKED = 0x20, FOCUS_WITHIN = 0x80, FOCUSRING = 0x40000000;
};

enum class CaseSensitivity : std::uint8_t { CaseSensitive, AsciiCaseInsensitive };

/// The state and link pseudo-classes the element answers itself.
enum class StatePseudoClass : std::uint8_t {
    Hover, Active, Focus, FocusVisible, FocusWithin, Enabled, Disabled, Checked, Link, AnyLink,
    Visited, Other,
};

/// An attribute selector's test, minus the name.
struct AttrOperation {
    enum class Op : std::uint8_t { Exists, Equal, Includes, DashMatch, Prefix, Substring, Suffix };
    Op op = Op::Exists;
    std::string value;
    CaseSensitivity case_sensitivity = CaseSensitivity::CaseSensitive;
    /// Whether an attribute value `v` passes the test.
    bool matches(std::string_view v) const;
};

/// What a presentational hint contributes: one declaration block, cascaded at the
/// presentational-hint level (above user-agent normal rules, below author rules).
using HintSink = std::vector<std::shared_ptr<const DeclarationBlock>>;

class Element {
public:
    virtual ~Element() = default;

    // tree (elements only; other node kinds are stepped over)
    virtual const Element* parent_element() const = 0;
    virtual const Element* first_element_child() const = 0;
    virtual const Element* next_sibling_element() const = 0;
    virtual const Element* prev_sibling_element() const = 0;
    /// :root — no parent, or a parent that has no parent.
    virtual bool is_root_element() const = 0;
    /// :empty — no child nodes at all.
    virtual bool is_empty_element() const = 0;

    // names
    virtual Atom local_name() const = 0;
    /// Namespace atom (the HTML namespace by default).
    virtual Atom namespace_url() const;
    virtual std::optional<Atom> id() const = 0;
    virtual bool has_class(const Atom& name, CaseSensitivity cs) const = 0;
    virtual void each_class(const std::function<void(const Atom&)>& callback) const = 0;

    // attributes: looked up by local name, first match
    virtual bool match_attribute(const Atom& local_name, const AttrOperation& op) const = 0;
    virtual std::optional<std::string> attribute_value(const Atom& local_name) const = 0;

    // state
    virtual bool match_state(StatePseudoClass pc) const = 0;

    // style inputs
    virtual std::shared_ptr<const DeclarationBlock> style_attribute() const = 0;
    virtual void collect_presentational_hints(HintSink& sink) const = 0;

    /// Non-zero key for the engine's caches and the animation set (the document's node id).
    virtual std::uint64_t identity() const = 0;

    // ---- restyle bookkeeping, kept by the document beside the node ----
    // A document that styles through the traversal (traversal.h) implements all of these;
    // the defaults describe an element without any (the traversal then stops the program).
    /// The element's current ElementState bits.
    virtual std::uint64_t element_state() const { return 0; }
    /// The element's style data, or null before its first style pass (and under display:none).
    virtual ElementData* style_data() const { return nullptr; }
    /// The style data, created empty with all damage when missing.
    virtual ElementData& ensure_style_data() const;
    virtual void clear_style_data() const {}
    virtual bool has_dirty_descendants() const { return false; }
    /// Sets the element's own flag, then each ancestor's up to the first already set.
    /// Called from style threads: the ancestor flags must be atomic.
    virtual void set_dirty_descendants() const {}
    virtual void clear_dirty_descendants() const {}
};

}  // namespace frelm
