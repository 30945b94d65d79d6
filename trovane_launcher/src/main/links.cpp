// Link parsing: quendal links with host "open" and https links to the web front.

#include "main/links.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "common/settings.hpp"
#include "platform/platform.hpp"
#include "url/url.hpp"

namespace trovane {

using url::form_urldecode_pairs;
using url::form_urlencode;
using url::percent_decode;
using url::Url;

namespace {

// Takes a whole code point, not a byte. U+200B (zero width space) falls outside these ranges, so
// trimming keeps it.
bool is_unicode_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence that starts with this byte (valid text assumed).
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}

// Checks no bounds: `len` bytes must exist from `i` on. The bytes C2 A0 with len 2 give (0x02 <<
// 6) | 0x20 = 0xA0, a no-break space.
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    switch (len) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        default:
            return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    }
}

// Trims Unicode white space from both ends of valid UTF-8 text.
std::string trim_white_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        auto len = sequence_length(static_cast<unsigned char>(s[begin]));
        if (!is_unicode_white_space(decode_at(s, begin, len))) break;
        begin += len;
    }
    std::size_t end = s.size();
    // Walks back over continuation bytes (10xxxxxx) to the lead byte, so a character is dropped
    // whole or not at all. Stopping at `begin` makes all-blank text come out empty.
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        if (!is_unicode_white_space(decode_at(s, start, end - start))) break;
        end = start;
    }
    return std::string(s.substr(begin, end - begin));
}

// The result is a view into the argument's storage and must not outlive it. A path of slashes only
// becomes empty.
std::string_view strip_slashes(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The stream id named by a stripped, non-empty path, if any.
std::optional<std::string> stream_from_path(std::string_view path) {
    auto slash = path.find('/');
    // Only the first slash splits, so "streams/a/b" names the id "a/b", while "streams" alone
    // names none.
    if (slash == std::string_view::npos) return std::nullopt;
    auto first = path.substr(0, slash);
    auto rest = path.substr(slash + 1);
    if ((first != "stream" && first != "streams") || rest.empty()) return std::nullopt;
    auto decoded = percent_decode(rest);
    // This check has to come before trimming, because decode_at trusts the lead byte for the
    // number of bytes to read.
    if (!platform::is_valid_utf8(decoded)) return std::nullopt;
    auto id = trim_white_space(decoded);
    if (id.empty()) return std::nullopt;
    return id;
}

// The first `stream` pair that is not blank after trimming wins, so "stream=&stream=a" gives "a".
std::optional<std::string> stream_from_query(std::string_view query) {
    for (const auto& [name, value] : form_urldecode_pairs(query)) {
        if (name != "stream") continue;
        auto id = trim_white_space(value);
        if (!id.empty()) return id;
    }
    return std::nullopt;
}

bool accepted_origin(const Url& url) {
    if (url.scheme() == "https") {
        auto host = url.host();
        return std::find(WEB_FRONT_HOSTS.begin(), WEB_FRONT_HOSTS.end(), host) != WEB_FRONT_HOSTS.end();
    }
    if (url.scheme() == "quendal") return url.has_host() && url.host() == "open";
    return false;
}

}  // namespace

std::optional<std::string> parse_link(const std::string& text) {
    auto url = Url::parse(text);
    if (!url || !accepted_origin(*url)) return std::nullopt;

    auto path = strip_slashes(url->path());
    // A non-empty path rules out the query: for "/other?stream=a" the query is not consulted and
    // no stream is found.
    auto stream = path.empty() ? stream_from_query(url->query().value_or(""))
                               : stream_from_path(path);
    // An accepted link without a stream id is still a link, so the caller gets its text unchanged.
    // An empty result means only that the link was refused.
    if (!stream) return text;
    return "quendal://open/?stream=" + form_urlencode(*stream);
}

}  // namespace trovane
