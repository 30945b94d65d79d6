#pragma once
// Static templates: the fixed shape of a piece of UI, defined once and filled
// at each render by dynamic nodes and dynamic attribute values.
//
//     static const ordane::Template CARD{{
//         ordane::element("section", {ordane::attr("class", "card")}, {
//             ordane::element("h1", {}, {ordane::dynamic()}),
//         }),
//         ordane::dynamic(),
//     }};
//
// A template's identity is its address: the three lists it owns (roots, node
// paths, attribute paths) never move, so a cache keyed by `Template::key` sees
// one template however often it is rendered. Templates must outlive every
// virtual DOM and host that saw them: define them as statics, never per render.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ordane {

// A list of child indices from a template root; the first byte picks the root.
using Path = std::vector<std::uint8_t>;

struct TemplateAttribute {
    enum class Kind : std::uint8_t { Static, Dynamic };
    Kind kind = Kind::Static;
    std::string name;
    std::optional<std::string> ns;
    std::string value;         // static attributes only
    std::size_t index = 0;     // dynamic attributes: the slot in `Template::attr_paths`
};

struct TemplateNode {
    enum class Kind : std::uint8_t { Element, Text, Dynamic };
    Kind kind = Kind::Element;
    std::string tag;                        // element
    std::optional<std::string> ns;          // element
    std::vector<TemplateAttribute> attrs;   // element
    std::vector<TemplateNode> children;     // element
    std::string text;                       // text
    std::size_t index = 0;                  // dynamic: the slot in `Template::node_paths`
};

// Builders for template definitions.
TemplateNode element(std::string tag, std::vector<TemplateAttribute> attrs = {},
                     std::vector<TemplateNode> children = {});
TemplateNode element_ns(std::string tag, std::string ns, std::vector<TemplateAttribute> attrs = {},
                        std::vector<TemplateNode> children = {});
TemplateNode text(std::string value);
// A node filled at render time; slots are numbered in document order.
TemplateNode dynamic();
TemplateAttribute attr(std::string name, std::string value);
TemplateAttribute attr_ns(std::string name, std::string ns, std::string value);
// An attribute whose value comes at render time (a listener too: the name is
// then the event name without "on", e.g. "click").
TemplateAttribute dynamic_attr(std::string name, std::optional<std::string> ns = std::nullopt);

// Identity of a template: where its three lists live, and how long they are.
struct TemplateKey {
    const void* roots = nullptr;
    std::size_t roots_len = 0;
    const void* node_paths = nullptr;
    std::size_t node_paths_len = 0;
    const void* attr_paths = nullptr;
    std::size_t attr_paths_len = 0;
    friend bool operator==(const TemplateKey&, const TemplateKey&) = default;
};

struct TemplateKeyHash {
    std::size_t operator()(const TemplateKey& key) const noexcept;
};

class Template {
public:
    // Numbers the dynamic nodes and attributes in document order and records
    // their paths. A child index above 255 is fatal.
    explicit Template(std::vector<TemplateNode> roots);
    Template(const Template&) = delete;
    Template& operator=(const Template&) = delete;

    const std::vector<TemplateNode>& roots() const { return roots_; }
    // Path of each dynamic node, in slot order (document order).
    const std::vector<Path>& node_paths() const { return node_paths_; }
    // Path of the element carrying each dynamic attribute, in slot order.
    const std::vector<Path>& attr_paths() const { return attr_paths_; }
    // The dynamic attribute declaration of each slot.
    const TemplateAttribute& dynamic_attr_at(std::size_t slot) const { return *attr_decls_[slot]; }

    TemplateKey key() const;

private:
    std::vector<TemplateNode> roots_;
    std::vector<Path> node_paths_;
    std::vector<Path> attr_paths_;
    std::vector<const TemplateAttribute*> attr_decls_;
};

}  // namespace ordane
