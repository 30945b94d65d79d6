// A small element tree read with expat, with entity-expansion protection and limits on
// depth and size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace svg_tree {

inline constexpr std::string_view SVG_NS = "http://www.w3.org/2000/svg";
inline constexpr std::string_view XLINK_NS = "http://www.w3.org/1999/xlink";

struct XmlElement {
    std::string ns;    ///< namespace URI
    std::string name;  ///< local name
    /// Attributes: unprefixed by local name; xlink and xml ones as "xlink:x", "xml:x";
    /// attributes of other namespaces are left out.
    std::vector<std::pair<std::string, std::string>> attributes;
    /// Children: element indices and text.
    std::vector<std::variant<std::size_t, std::string>> children;
    std::size_t parent = SIZE_MAX;

    const std::string* attribute(std::string_view key) const {
        for (const auto& [k, v] : attributes)
            if (k == key) return &v;
        return nullptr;
    }
};

struct XmlDocument {
    std::vector<XmlElement> elements;  ///< [0] is the root
};

struct XmlLimits {
    std::size_t max_depth = 256;
    std::size_t max_elements = 200000;
};

/// The document, or an error text.
std::variant<XmlDocument, std::string> parse_xml(std::span<const std::uint8_t> bytes, const XmlLimits& limits);

}  // namespace svg_tree
