// URLs of the document: its base URL and references resolved against it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn_dom {

/// The serialised form of an absolute URL; none when the text is not one.
std::optional<std::string> parse_document_url(std::string_view text);
/// A reference resolved against an absolute base URL; none when it cannot be.
std::optional<std::string> join_document_url(std::string_view base, std::string_view reference);

}  // namespace quarn_dom
