// URLs of the document.
#include <quarn_dom/url.hpp>

#include <frelm/stylesheet.h>

namespace quarn_dom {

static bool has_scheme(std::string_view s) {
    if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == ':') return true;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                  c == '.';
        if (!ok) return false;
    }
    return false;
}

std::optional<std::string> parse_document_url(std::string_view text) {
    // leading and trailing C0 controls and spaces are not part of a URL
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    if (!has_scheme(text)) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> join_document_url(std::string_view base, std::string_view reference) {
    return frelm::resolve_url(base, reference);
}

}  // namespace quarn_dom
