// URLs of the document, on the program's one URL type.
#include <quarn_dom/url.hpp>

#include <url/url.hpp>

namespace quarn_dom {

std::optional<std::string> parse_document_url(std::string_view text) {
    auto parsed = url::Url::parse(text);
    if (!parsed) return std::nullopt;
    return parsed->to_string();
}

std::optional<std::string> join_document_url(std::string_view base, std::string_view reference) {
    auto b = url::Url::parse(base);
    if (!b) return std::nullopt;
    auto joined = b->join(reference);
    if (!joined) return std::nullopt;
    return joined->to_string();
}

}  // namespace quarn_dom
