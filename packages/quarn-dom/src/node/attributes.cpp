// Qualified names, attribute lists and class lists.
#include "names.hpp"

#include <quarn_dom/node.hpp>

namespace quarn_dom {

namespace ns {
// Supplies the names and attribute operations that elements are built on. The shared name table is
// made on first use and then reused. Attributes sit in a plain list searched from the front, by
// local name when reading and by full name when storing.
const frelm::Atom HTML{"http://www.w3.org/1999/xhtml"};
const frelm::Atom SVG{"http://www.w3.org/2000/svg"};
const frelm::Atom MATHML{"http://www.w3.org/1998/Math/MathML"};
}  // namespace ns

const Names& names() {
    static const Names n;
    return n;
}

QualName QualName::html(std::string_view local) { return QualName{std::nullopt, ns::HTML, frelm::Atom(local)}; }

static bool is_ascii_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Keeps order and duplicates, and yields no empty names: " a  b a" gives a, b, a.
std::vector<frelm::Atom> split_class_list(std::string_view text) {
    std::vector<frelm::Atom> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_whitespace(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !is_ascii_whitespace(text[i])) ++i;
        if (i > start) {
            // Reserved only at the first name, so blank text allocates nothing.
            if (out.empty()) out.reserve(4);
            out.emplace_back(text.substr(start, i - start));
        }
    }
    return out;
}

// Compares local names only, so the first match wins whatever its namespace. The pointer goes into
// the list and is lost when the list changes.
const std::string* find_attribute_value(const Attributes& attrs, const frelm::Atom& local) {
    for (const auto& a : attrs.inner)
        if (a.name.local == local) return &a.value;
    return nullptr;
}

void store_attribute(Attributes& attrs, const QualName& name, std::string_view value) {
    for (auto& a : attrs.inner) {
        if (a.name == name) {
            a.value = std::string(value);
            return;
        }
    }
    attrs.inner.push_back(Attribute{name, std::string(value)});
}

}  // namespace quarn_dom
