#include "url/url.hpp"

#include <arpa/inet.h>
#include <uriparser/Uri.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace url {
namespace {

bool is_ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(unsigned char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(unsigned char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

constexpr const char* HEX_UPPER = "0123456789ABCDEF";

void append_percent_encoded(std::string& out, unsigned char c) {
    out += '%';
    out += HEX_UPPER[c >> 4];
    out += HEX_UPPER[c & 0x0F];
}

// The percent-encode sets of the URL Standard.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::C0Control:
            return false;
        case EncodeSet::Fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::SpecialQuery:
            return in_encode_set(c, EncodeSet::Query) || c == '\'';
        case EncodeSet::Path:
            return in_encode_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
        case EncodeSet::Userinfo:
            return in_encode_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
                   c == '@' || (c >= '[' && c <= '^') || c == '|';
    }
    return false;
}

std::string encode(std::string_view text, EncodeSet set) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (in_encode_set(c, set)) {
            append_percent_encoded(out, c);
        } else {
            out += ch;
        }
    }
    return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// Leading and trailing C0 controls and blanks go; tabs and line breaks go
// from everywhere.
std::string strip_input(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') out += text[i];
    }
    return out;
}

// The length of a leading "scheme:" (without the colon), or 0 when there is none.
std::size_t scheme_length(std::string_view text) {
    if (text.empty() || !is_ascii_alpha(static_cast<unsigned char>(text[0]))) return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == ':') return i;
        if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

// IPv4 number of the URL Standard: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (char ch : part) {
        auto c = static_cast<unsigned char>(ch);
        int digit;
        if (radix == 16 && is_ascii_hex(c)) {
            digit = hex_value(c);
        } else if (is_ascii_digit(c) && c - '0' < radix) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFull * 256) value = 0xFFFFFFFFull * 256;  // already too large
    }
    return value;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool ends_in_a_number(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_ascii_digit(static_cast<unsigned char>(c));
        if (digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return fail("invalid IPv4 address");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return fail("invalid IPv4 address");
    }
    std::uint64_t limit = 1;
    for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
    if (numbers.back() >= limit) return fail("invalid IPv4 address");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// "[...]" in, the compressed lower-case form out.
Result<std::string> parse_ipv6(std::string_view bracketed) {
    std::string inner(bracketed.substr(1, bracketed.size() - 2));
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET6, inner.c_str(), bytes.data()) != 1) return fail("invalid IPv6 address");
    std::array<unsigned, 8> pieces{};
    for (std::size_t i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
    // The first longest run of two or more zero pieces is compressed.
    int best_start = -1;
    int best_len = 1;
    for (int i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && pieces[i] == 0) continue;
        ignore0 = false;
        if (i == best_start) {
            out += (i == 0) ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "%x", pieces[i]);
        out += buf;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

bool is_forbidden_host_code_point(unsigned char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
           c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
           c == '|';
}

bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

Result<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']') return fail("invalid IPv6 address");
        return parse_ipv6(input);
    }
    if (!special) {
        // An opaque host keeps its case and its percent-encoding.
        for (char c : input) {
            if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
                return fail("invalid host character");
            }
        }
        return encode(input, EncodeSet::C0Control);
    }
    if (input.empty()) return fail("empty host");
    std::string domain = percent_decode(input);
    for (char ch : domain) {
        auto c = static_cast<unsigned char>(ch);
        // International names would need IDNA processing, which the launcher
        // has no use for.
        if (c >= 0x80) return fail("invalid international domain name");
        if (is_forbidden_domain_code_point(c)) return fail("invalid domain character");
    }
    domain = lowered(domain);
    if (domain.empty()) return fail("empty host");
    if (ends_in_a_number(domain)) return parse_ipv4(domain);
    return domain;
}

bool is_single_dot(std::string_view segment) { return segment == "." || lowered(segment) == "%2e"; }

bool is_double_dot(std::string_view segment) {
    std::string s = lowered(segment);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// Serialises the path of a hierarchical URL from the text after the authority
// (or after "scheme:" when it begins with "/"), removing dot segments.
std::string parse_path(std::string_view text, bool special) {
    if (text.empty()) return special ? "/" : "";
    if (text.front() == '/') text.remove_prefix(1);
    std::vector<std::string> segments;
    auto pieces = split(text, '/');
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        bool last = i + 1 == pieces.size();
        if (is_double_dot(pieces[i])) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (is_single_dot(pieces[i])) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(encode(pieces[i], EncodeSet::Path));
        }
    }
    std::string out;
    for (const auto& s : segments) {
        out += '/';
        out += s;
    }
    return out;
}

// Bytes uriparser does not accept raw (RFC 3986) become "%XX" so that it can
// resolve references; "%" itself stays.
std::string encode_for_rfc3986(std::string_view text) {
    static constexpr std::string_view allowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=%";
    std::string out;
    for (char ch : text) {
        if (allowed.find(ch) == std::string_view::npos) {
            append_percent_encoded(out, static_cast<unsigned char>(ch));
        } else {
            out += ch;
        }
    }
    return out;
}

struct UriHolder {
    UriUriA uri{};
    bool owned = false;
    ~UriHolder() {
        if (owned) uriFreeUriMembersA(&uri);
    }
};

std::optional<Failure> parse_reference(const std::string& text, UriHolder& holder) {
    const char* error_pos = nullptr;
    int rc = uriParseSingleUriA(&holder.uri, text.c_str(), &error_pos);
    if (rc != URI_SUCCESS) {
        std::size_t at = error_pos ? static_cast<std::size_t>(error_pos - text.c_str()) : 0;
        return fail("invalid URL syntax at character " + std::to_string(at + 1));
    }
    holder.owned = true;
    return std::nullopt;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-8 decode with replacement: each maximal invalid subpart becomes U+FFFD.
std::string utf8_with_replacement(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        int need = 0;
        std::uint32_t cp = 0;
        unsigned char lower = 0x80;
        unsigned char upper = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
            if (c == 0xE0) lower = 0xA0;
            if (c == 0xED) upper = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
            if (c == 0xF0) lower = 0x90;
            if (c == 0xF4) upper = 0x8F;
        } else {
            append_utf8(out, 0xFFFD);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= bytes.size()) {
                ok = false;
                break;
            }
            auto b = static_cast<unsigned char>(bytes[j]);
            if (b < lower || b > upper) {
                ok = false;
                break;
            }
            lower = 0x80;
            upper = 0xBF;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (ok) {
            append_utf8(out, cp);
        } else {
            append_utf8(out, 0xFFFD);
        }
        i = j;
    }
    return out;
}

}  // namespace

bool Url::is_special() const { return is_special_scheme(scheme_); }

Result<Url> Url::parse(std::string_view raw) {
    std::string text = strip_input(raw);
    std::size_t scheme_len = scheme_length(text);
    if (scheme_len == 0) return fail("relative URL without a base");

    Url url;
    url.scheme_ = lowered(std::string_view(text).substr(0, scheme_len));
    const bool special = url.is_special();
    std::string_view rest = std::string_view(text).substr(scheme_len + 1);

    std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.fragment_ = encode(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query_ = encode(rest.substr(question + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        rest = rest.substr(0, question);
    }

    std::string hier(rest);
    if (special) {
        for (char& c : hier) {
            if (c == '\\') c = '/';
        }
    }

    bool has_authority = false;
    std::string_view after = hier;
    if (special && url.scheme_ != "file") {
        // Special schemes always have an authority; any number of slashes
        // (or none) may introduce it.
        while (!after.empty() && after.front() == '/') after.remove_prefix(1);
        has_authority = true;
    } else if (after.substr(0, 2) == "//") {
        after.remove_prefix(2);
        has_authority = true;
    }

    if (has_authority) {
        std::size_t end = after.find('/');
        std::string_view authority = after.substr(0, end);
        after = end == std::string_view::npos ? std::string_view() : after.substr(end);

        std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            std::string_view credentials = authority.substr(0, at);
            std::size_t colon = credentials.find(':');
            url.userinfo_ = encode(credentials.substr(0, colon), EncodeSet::Userinfo);
            if (colon != std::string_view::npos && colon + 1 < credentials.size()) {
                url.userinfo_ += ":" + encode(credentials.substr(colon + 1), EncodeSet::Userinfo);
            }
            authority = authority.substr(at + 1);
        }
        std::string_view host_text = authority;
        std::optional<std::string_view> port_text;
        bool in_brackets = false;
        for (std::size_t i = 0; i < authority.size(); ++i) {
            if (authority[i] == '[') in_brackets = true;
            if (authority[i] == ']') in_brackets = false;
            if (authority[i] == ':' && !in_brackets) {
                host_text = authority.substr(0, i);
                port_text = authority.substr(i + 1);
                break;
            }
        }
        if (special && host_text.empty() && url.scheme_ != "file") return fail("empty host");
        if (!special && host_text.empty() && (port_text || !url.userinfo_.empty())) {
            return fail("empty host");
        }
        if (url.scheme_ == "file" && host_text.empty()) {
            url.host_ = std::string();
        } else {
            auto host = parse_host(host_text, special);
            if (!host) return host.failure();
            url.host_ = std::move(host.value());
        }
        if (port_text && !port_text->empty()) {
            std::uint32_t port = 0;
            for (char c : *port_text) {
                if (!is_ascii_digit(static_cast<unsigned char>(c))) return fail("invalid port number");
                port = port * 10 + static_cast<std::uint32_t>(c - '0');
                if (port > 65535) return fail("invalid port number");
            }
            if (default_port(url.scheme_) != port) url.port_ = static_cast<std::uint16_t>(port);
        }
        url.path_ = parse_path(after, special);
    } else if (!after.empty() && after.front() == '/') {
        url.path_ = parse_path(after, special);
    } else {
        // An opaque path ("mailto:x", "quendal:open") is kept as written.
        url.path_ = encode(after, EncodeSet::C0Control);
    }
    return url;
}

Result<Url> Url::join(std::string_view raw_reference) const {
    std::string reference = strip_input(raw_reference);
    if (is_special()) {
        std::size_t end = reference.find_first_of("?#");
        for (std::size_t i = 0; i < std::min(end, reference.size()); ++i) {
            if (reference[i] == '\\') reference[i] = '/';
        }
    }
    if (std::size_t len = scheme_length(reference); len != 0) {
        std::string scheme = lowered(std::string_view(reference).substr(0, len));
        std::string_view rest = std::string_view(reference).substr(len + 1);
        // "http:name" against an http base is relative, as browsers read it.
        if (!(is_special() && scheme == scheme_ && rest.substr(0, 2) != "//")) return parse(reference);
        reference = std::string(rest);
    }
    bool opaque_base = !host_ && (path_.empty() || path_.front() != '/');
    if (opaque_base && !reference.empty() && reference.front() != '#') {
        return fail("relative URL with a cannot-be-a-base base");
    }

    UriHolder base;
    UriHolder relative;
    UriHolder resolved;
    std::string base_text = encode_for_rfc3986(to_string());
    std::string reference_text = encode_for_rfc3986(reference);
    if (auto failure = parse_reference(base_text, base)) return *failure;
    if (auto failure = parse_reference(reference_text, relative)) return *failure;
    if (uriAddBaseUriExA(&resolved.uri, &relative.uri, &base.uri, URI_RESOLVE_STRICTLY) != URI_SUCCESS) {
        return fail("the reference cannot be resolved");
    }
    resolved.owned = true;
    int chars = 0;
    if (uriToStringCharsRequiredA(&resolved.uri, &chars) != URI_SUCCESS) {
        return fail("the reference cannot be resolved");
    }
    std::string out(static_cast<std::size_t>(chars) + 1, '\0');
    if (uriToStringA(out.data(), &resolved.uri, chars + 1, nullptr) != URI_SUCCESS) {
        return fail("the reference cannot be resolved");
    }
    out.resize(std::strlen(out.c_str()));
    return parse(out);
}

std::string Url::to_string() const {
    std::string out = scheme_ + ":";
    if (host_) {
        out += "//";
        if (!userinfo_.empty()) out += userinfo_ + "@";
        out += *host_;
        if (port_) out += ":" + std::to_string(*port_);
    } else if (path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
        out += "/.";
    }
    out += path_;
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(static_cast<unsigned char>(text[i + 1])) &&
            is_ascii_hex(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                                     hex_value(static_cast<unsigned char>(text[i + 2])));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string form_urlencode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            append_percent_encoded(out, c);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> form_urldecode_pairs(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::string_view sequence : split(query, '&')) {
        if (sequence.empty()) continue;
        std::size_t eq = sequence.find('=');
        std::string name(sequence.substr(0, eq));
        std::string value(eq == std::string_view::npos ? std::string_view() : sequence.substr(eq + 1));
        for (char& c : name) {
            if (c == '+') c = ' ';
        }
        for (char& c : value) {
            if (c == '+') c = ' ';
        }
        pairs.emplace_back(utf8_with_replacement(percent_decode(name)),
                           utf8_with_replacement(percent_decode(value)));
    }
    return pairs;
}

}  // namespace url
