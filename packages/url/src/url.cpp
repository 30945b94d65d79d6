/*
 * Parses, resolves and writes URLs, and reads and writes form-encoded text. Url::parse and
 * Url::join both end in Url::parse_against, a state machine that walks a cleaned copy of the input
 * and fills a Url as it goes. Host text passes through parse_host, which chooses between the IPv6,
 * opaque and domain readings and hands domains that end in a number to parse_ipv4. A hierarchical
 * path is gathered as a list of segments, so that dot segments can remove earlier ones, and is
 * joined when the loop ends. Credentials, path, query and fragment are stored percent-encoded, so
 * to_string has only delimiters to add. Any error returns a Failure at once and the partly filled
 * Url is dropped.
 */
#include "url/url.hpp"

#include <encoding/utf8.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace url {
namespace {

// Plain range tests keep the answer independent of the locale, and bytes from 0x80 up do not count
// as letters.
bool is_ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(unsigned char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked is_ascii_hex first, because any other byte falls through to the
// last line and gives a meaningless number.
int hex_value(unsigned char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
// Changes A to Z alone, so the bytes of a UTF-8 sequence pass through intact.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

constexpr const char* HEX_UPPER = "0123456789ABCDEF";

// The byte must be unsigned: both halves then index 0 to 15. For example 0x2F gives "%2F".
void append_percent_encoded(std::string& out, unsigned char c) {
    out += '%';
    out += HEX_UPPER[c >> 4];
    out += HEX_UPPER[c & 0x0F];
}

// The percent-encode sets of the URL Standard.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Controls, DEL and non-ASCII bytes belong to every set. "%" belongs to none, so escapes already
// present in the input are kept and not encoded a second time. The larger sets build on the
// smaller ones: Userinfo contains Path, which contains Query.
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
            // Special schemes also encode the apostrophe in a query; other schemes leave it as
            // written.
            return in_encode_set(c, EncodeSet::Query) || c == '\'';
        case EncodeSet::Path:
            return in_encode_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
        case EncodeSet::Userinfo:
            // The range from "[" to "^" covers the four characters "[", "\", "]" and "^".
            return in_encode_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
                   c == '@' || (c >= '[' && c <= '^') || c == '|';
    }
    return false;
}

// Encoding a result again with the same set changes nothing, as "%" and hexadecimal digits are in
// no set: "a b" becomes "a%20b" and stays so. Each byte is judged alone, so callers may pass a
// text whole or one character at a time.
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

// "file" is special but has no default port. The empty result compares unequal to any number, so a
// port given with such a scheme is kept.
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

// IPv4 number of the URL Standard: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    // No value means "not a number", which callers must keep apart from a valid 0.
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    // A bare "0x" reads as 0. A single "0" does not get here, since it is too short for either
    // prefix and is read as decimal.
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (char ch : part) {
        auto c = static_cast<unsigned char>(ch);
        int digit;
        if (radix == 16 && is_ascii_hex(c)) {
            digit = hex_value(c);
        } else if (is_ascii_digit(c) && c - '0' < radix) {
            // Testing against the radix rejects "08": its leading zero selects octal, where 8 is
            // no digit.
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        // The cap is 2^40 - 256, still above the largest limit of 2^32 in parse_ipv4, so a capped
        // number is rejected there. Without it, a long run of digits could wrap around 64 bits and
        // end up looking small.
        if (value > 0xFFFFFFFFull * 256) value = 0xFFFFFFFFull * 256;  // already too large
    }
    return value;
}

// Gives at least one part, even for empty text, so callers may use back() without a check.
// Adjacent separators give empty parts: "a..b" becomes "a", "" and "b". The parts are views into
// the text, which must outlive them.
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

// Decides whether a domain has to be read as an IPv4 address. One trailing dot is ignored, so
// "1.2.3.4." counts as well.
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
        // All-digit text counts even when it is no valid number: "a.09" is sent to parse_ipv4 and
        // fails there, instead of passing as a domain name.
        if (digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

// Accepts one to four numbers, each in its own radix. An empty part in the middle, as in "1..2",
// has no value and makes the whole address invalid.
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
    // Each number but the last stands for exactly one byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return fail("invalid IPv4 address");
    }
    // The last number fills all the bytes the others leave, so its limit is 256 to the power of 5
    // minus the count: 256 with four numbers, 2^24 with two and 2^32 with one.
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

// The IPv6 parser of the URL Standard ("[" and "]" already removed); the
// compressed lower-case form in brackets out.
Result<std::string> parse_ipv6(std::string_view input) {
    // Starts all zero, so the pieces that "::" skips need no filling. "piece" is the next one to
    // write, and "compress" remembers the piece index just after the "::".
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Returns -1 past the end, so the lookahead below needs no length checks.
    auto at = [&](std::size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
    };
    const Failure invalid = fail("invalid IPv6 address");
    // A leading colon is valid only as half of "::".
    if (at(p) == ':') {
        if (at(p + 1) != ':') return invalid;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return invalid;
        if (at(p) == ':') {
            // A second "::" would leave the number of skipped pieces ambiguous.
            if (compress) return invalid;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Stops after four digits; a fifth one is then neither a colon nor the end and is rejected
        // below.
        while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<unsigned char>(at(p)))) {
            value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0) return invalid;
            // The digits before the first dot were read as hexadecimal, so the position goes back
            // to read them again as decimal.
            p -= length;
            // The address takes two pieces, so it may begin at piece 6 at the latest.
            if (piece > 6) return invalid;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return invalid;
                    }
                }
                if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return invalid;
                while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
                    int number = at(p) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return invalid;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return invalid;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return invalid;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon at the end promises a piece that does not follow. The text "1::"
            // passes, because its first colon is followed by another.
            if (at(p) == -1) return invalid;
        } else if (at(p) != -1) {
            return invalid;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Moves the pieces written after "::" to the end and leaves zeros in the gap. For "1::2" the
    // pieces are 1, 0, 2 with compress at 2 and piece at 3, so one swap exchanges piece 2 with
    // piece 7.
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return invalid;
    }

    // Serialise: the first longest run of two or more zero pieces becomes "::".
    std::optional<std::size_t> run_start;
    // Starting at 1 keeps a lone zero piece from being shortened, and the strict comparison below
    // lets the first of two equally long runs win.
    std::size_t run_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > run_length) {
            run_start = i;
            run_length = j - i;
        }
        i = j;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (run_start && i == *run_start) {
            // The piece before the run has already written its own colon, so one more completes
            // the "::". A run at the very start has to write both.
            out += i == 0 ? "::" : ":";
            // Lands on the last zero of the run; the loop's increment then steps past it.
            i += run_length - 1;
            continue;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(address[i]));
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

// Stricter than the host set: "%" is refused too, so what remains after decoding cannot be taken
// for another escape.
bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Chooses the reading in a fixed order: brackets mean IPv6 for any scheme, then a non-special
// scheme takes the text as an opaque host, and the rest is a domain or an IPv4 address. An empty
// host fails for special schemes and is accepted for others.
Result<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']') return fail("invalid IPv6 address");
        return parse_ipv6(input.substr(1, input.size() - 2));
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
    // Decoding comes before the checks and the lower-casing, so escapes cannot hide characters:
    // "%41.com" becomes "a.com", while "a%2Fb" fails on its slash.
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
    // Runs on the decoded, lower-cased text, so escaped digits are recognised as an address too.
    if (ends_in_a_number(domain)) return parse_ipv4(domain);
    return domain;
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
        // The allowed range for the next byte. Some lead bytes narrow it for the first
        // continuation byte: 0xE0 and 0xF0 to exclude overlong forms, 0xED to exclude surrogates,
        // and 0xF4 to exclude values above U+10FFFF.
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
            // Reached by stray continuation bytes, by 0xC0 and 0xC1, and by 0xF5 and above, none
            // of which can begin a sequence.
            encoding::append_utf8(out, 0xFFFD);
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
            // The narrowed range holds for the first continuation byte alone.
            lower = 0x80;
            upper = 0xBF;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (ok) {
            encoding::append_utf8(out, cp);
        } else {
            encoding::append_utf8(out, 0xFFFD);
        }
        // After a failure j is at the byte that did not fit, which is then read afresh. The bytes
        // E2 82 41 give one U+FFFD and then "A", so the letter is not lost.
        i = j;
    }
    return out;
}

// The escaped dot counts as a dot in either case, so "%2E" cannot carry a dot segment past the
// path cleaning.
bool is_single_dot(std::string_view segment) { return segment == "." || lowered(segment) == "%2e"; }

bool is_double_dot(std::string_view segment) {
    std::string s = lowered(segment);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// Accepts "|" as well as ":", an old spelling that the Path state rewrites to a colon.
bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
           (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return is_windows_drive_letter(text) && text[1] == ':';
}

// The letter pair must be a whole segment: "C:/x" and "C:" match, but "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view text) {
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
    if (text.size() == 2) return true;
    char c = text[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// A hierarchical path as segments: "" -> none, "/" -> one empty segment.
std::vector<std::string> path_segments(std::string_view path) {
    // Undoes the joining at the end of parse_against: "/a/b" gives "a" and "b", and "/a/" gives
    // "a" and an empty segment. The first character is dropped unchecked, so a path that is not
    // empty must begin with "/".
    std::vector<std::string> segments;
    if (path.empty()) return segments;
    for (auto piece : split(path.substr(1), '/')) segments.emplace_back(piece);
    return segments;
}

}  // namespace

bool Url::is_special() const { return is_special_scheme(scheme_); }

Result<Url> Url::parse(std::string_view text) { return parse_against(text, nullptr); }

// The base is read during the call alone, and the result holds its own copies of whatever it takes
// over.
Result<Url> Url::join(std::string_view reference) const { return parse_against(reference, this); }

// The basic URL parser of the URL Standard, without state override.
Result<Url> Url::parse_against(std::string_view raw, const Url* base) {
    enum class State {
        SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
        RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host,
        Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
    };
    constexpr int END = -1;

    const std::string input = strip_input(raw);
    const std::size_t size = input.size();
    Url url;
    // Stays empty for an opaque path, which is written straight into url.path_ instead.
    std::vector<std::string> path;
    // Text of the component being read. States clear it before moving on, with one exception for
    // drive letters in FileHost.
    std::string buffer;
    bool at_sign_seen = false;
    // Set between "[" and "]" so that the colons of an IPv6 address are not taken for the start of
    // a port.
    bool inside_brackets = false;
    bool password_token_seen = false;
    State state = State::SchemeStart;

    // Looks at the character after the pointer, not at the current one.
    auto remaining_starts_with = [&](std::size_t pointer, char c) {
        return pointer + 1 < size && input[pointer + 1] == c;
    };
    auto shorten_path = [&] {
        if (url.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
        if (!path.empty()) path.pop_back();
    };
    auto copy_authority = [&] {
        url.username_ = base->username_;
        url.password_ = base->password_;
        url.host_ = base->host_;
        url.port_ = base->port_;
    };

    // The pointer runs one past the end so that each state sees the end of input;
    // "decrease pointer by one" is the wrapping decrement before the loop's increment.
    for (std::size_t pointer = 0;; ++pointer) {
        const int c = pointer < size ? static_cast<unsigned char>(input[pointer]) : END;
        // Taken before the state runs. A state that sets the scheme itself must ask
        // url.is_special() again, as Scheme and Relative do.
        const bool special = url.is_special();
        switch (state) {
            case State::SchemeStart:
                if (c != END && is_ascii_alpha(static_cast<unsigned char>(c))) {
                    buffer += ascii_lower(static_cast<char>(c));
                    state = State::Scheme;
                } else {
                    state = State::NoScheme;
                    // At position 0 this wraps to the largest value and the loop's increment
                    // brings it back to 0, so NoScheme sees the same character.
                    --pointer;
                }
                break;
            case State::Scheme:
                if (c != END && (is_ascii_alpha(static_cast<unsigned char>(c)) ||
                                 is_ascii_digit(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                                 c == '.')) {
                    buffer += ascii_lower(static_cast<char>(c));
                } else if (c == ':') {
                    url.scheme_ = std::move(buffer);
                    buffer.clear();
                    if (url.scheme_ == "file") {
                        state = State::File;
                    } else if (url.is_special() && base && base->scheme_ == url.scheme_) {
                        state = State::SpecialRelativeOrAuthority;
                    } else if (url.is_special()) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (remaining_starts_with(pointer, '/')) {
                        state = State::PathOrAuthority;
                        ++pointer;
                    } else {
                        url.opaque_path_ = true;
                        state = State::OpaquePath;
                    }
                } else {
                    buffer.clear();
                    state = State::NoScheme;
                    // The text was no scheme after all, for example "a/b", so reading starts again
                    // from the first character.
                    pointer = static_cast<std::size_t>(-1);
                }
                break;
            case State::NoScheme:
                // From here on base is not null, which the Relative states rely on. An opaque base
                // has no segments to resolve against and accepts nothing but a fragment.
                if (!base || (base->opaque_path_ && c != '#')) {
                    return fail(base ? "relative URL with a cannot-be-a-base base" : "relative URL without a base");
                }
                if (base->opaque_path_) {
                    url.scheme_ = base->scheme_;
                    url.path_ = base->path_;
                    url.opaque_path_ = true;
                    url.query_ = base->query_;
                    url.fragment_ = std::string();
                    state = State::Fragment;
                } else if (base->scheme_ != "file") {
                    state = State::Relative;
                    --pointer;
                } else {
                    state = State::File;
                    --pointer;
                }
                break;
            case State::SpecialRelativeOrAuthority:
                if (c == '/' && remaining_starts_with(pointer, '/')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++pointer;
                } else {
                    state = State::Relative;
                    --pointer;
                }
                break;
            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --pointer;
                }
                break;
            case State::Relative:
                // The scheme is set first because the backslash test on the next line depends on
                // it.
                url.scheme_ = base->scheme_;
                if (c == '/' || (url.is_special() && c == '\\')) {
                    state = State::RelativeSlash;
                } else {
                    copy_authority();
                    path = path_segments(base->path_);
                    // Kept for an empty reference or one with just a fragment; the branches for
                    // "?" and for a path replace or drop it.
                    url.query_ = base->query_;
                    if (c == '?') {
                        url.query_ = std::string();
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment_ = std::string();
                        state = State::Fragment;
                    } else if (c != END) {
                        url.query_.reset();
                        // Drops the base's last segment, as a relative path is resolved beside it:
                        // "c" against "/a/b" gives "/a/c".
                        shorten_path();
                        state = State::Path;
                        --pointer;
                    }
                }
                break;
            case State::RelativeSlash:
                if (special && (c == '/' || c == '\\')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::Authority;
                } else {
                    // A single slash keeps the base's host but takes over none of its path.
                    copy_authority();
                    state = State::Path;
                    --pointer;
                }
                break;
            case State::SpecialAuthoritySlashes:
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && remaining_starts_with(pointer, '/')) {
                    ++pointer;
                } else {
                    --pointer;
                }
                break;
            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --pointer;
                }
                break;
            case State::Authority:
                if (c == '@') {
                    // An earlier "@" turned out to belong to the credentials, so it is put back in
                    // escaped form. For "a:b@c@host" the first pass gives user "a" and password
                    // "b", and the second appends "%40c" to the password.
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (char ch : buffer) {
                        // The first colon alone separates user from password; later ones are
                        // encoded as data.
                        if (ch == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        std::string encoded = encode(std::string_view(&ch, 1), EncodeSet::Userinfo);
                        (password_token_seen ? url.password_ : url.username_) += encoded;
                    }
                    buffer.clear();
                } else if (c == END || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    if (at_sign_seen && buffer.empty()) return fail("missing host after credentials");
                    pointer -= buffer.size() + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer += static_cast<char>(c);
                }
                break;
            case State::Host:
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return fail("empty host");
                    auto host = parse_host(buffer, special);
                    if (!host) return host.failure();
                    url.host_ = std::move(host.value());
                    buffer.clear();
                    state = State::Port;
                } else if (c == END || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    // Steps back so that PathStart sees the delimiter, or the end, that closed the
                    // host.
                    --pointer;
                    if (special && buffer.empty()) return fail("empty host");
                    auto host = parse_host(buffer, special);
                    if (!host) return host.failure();
                    url.host_ = std::move(host.value());
                    buffer.clear();
                    state = State::PathStart;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer += static_cast<char>(c);
                }
                break;
            case State::Port:
                if (c != END && is_ascii_digit(static_cast<unsigned char>(c))) {
                    buffer += static_cast<char>(c);
                } else if (c == END || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        for (char digit : buffer) {
                            port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                            // Checking after each digit also keeps a long run of digits from
                            // overflowing the 32-bit sum.
                            if (port > 65535) return fail("invalid port number");
                        }
                        if (default_port(url.scheme_) != port) {
                            url.port_ = static_cast<std::uint16_t>(port);
                        } else {
                            url.port_.reset();
                        }
                        buffer.clear();
                    }
                    state = State::PathStart;
                    --pointer;
                } else {
                    return fail("invalid port number");
                }
                break;
            case State::File: {
                url.scheme_ = "file";
                url.host_ = std::string();
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else if (base && base->scheme_ == "file") {
                    url.host_ = base->host_;
                    path = path_segments(base->path_);
                    url.query_ = base->query_;
                    if (c == '?') {
                        url.query_ = std::string();
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment_ = std::string();
                        state = State::Fragment;
                    } else if (c != END) {
                        url.query_.reset();
                        // A reference that begins with a drive letter replaces the whole base
                        // path, while any other replaces its last segment.
                        if (!starts_with_windows_drive_letter(std::string_view(input).substr(pointer))) {
                            shorten_path();
                        } else {
                            path.clear();
                        }
                        state = State::Path;
                        --pointer;
                    }
                } else {
                    state = State::Path;
                    --pointer;
                }
                break;
            }
            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                } else {
                    if (base && base->scheme_ == "file") {
                        url.host_ = base->host_;
                        auto base_path = path_segments(base->path_);
                        if (!starts_with_windows_drive_letter(std::string_view(input).substr(pointer)) &&
                            !base_path.empty() && is_normalized_windows_drive_letter(base_path[0])) {
                            path.push_back(base_path[0]);
                        }
                    }
                    state = State::Path;
                    --pointer;
                }
                break;
            case State::FileHost:
                if (c == END || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --pointer;
                    if (is_windows_drive_letter(buffer)) {
                        // "file://C:/x": the drive letter stays in the buffer and
                        // becomes the first path segment.
                        state = State::Path;
                    } else if (buffer.empty()) {
                        url.host_ = std::string();
                        state = State::PathStart;
                    } else {
                        auto host = parse_host(buffer, true);
                        if (!host) return host.failure();
                        url.host_ = host.value() == "localhost" ? std::string() : std::move(host.value());
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;
            case State::PathStart:
                if (special) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --pointer;
                } else if (c == '?') {
                    url.query_ = std::string();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment_ = std::string();
                    state = State::Fragment;
                } else if (c != END) {
                    state = State::Path;
                    if (c != '/') --pointer;
                }
                break;
            case State::Path:
                if (c == END || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
                    const bool slash = c == '/' || (special && c == '\\');
                    if (is_double_dot(buffer)) {
                        shorten_path();
                        // A dot segment at the end leaves a trailing slash: for "/a/b/.." the list
                        // shrinks to "a" and gains an empty segment, giving "/a/".
                        if (!slash) path.emplace_back();
                    } else if (is_single_dot(buffer)) {
                        if (!slash) path.emplace_back();
                    } else {
                        // Only the first segment can be a drive letter. Storing it with a colon
                        // lets shorten_path recognise it later.
                        if (url.scheme_ == "file" && path.empty() && is_windows_drive_letter(buffer)) {
                            buffer[1] = ':';
                        }
                        path.push_back(std::move(buffer));
                    }
                    buffer.clear();
                    if (c == '?') {
                        url.query_ = std::string();
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment_ = std::string();
                        state = State::Fragment;
                    }
                } else {
                    char ch = static_cast<char>(c);
                    // Encoding happens on the way into the buffer, so the dot tests above see
                    // escapes such as "%2e" as they were written.
                    buffer += encode(std::string_view(&ch, 1), EncodeSet::Path);
                }
                break;
            case State::OpaquePath:
                if (c == '?') {
                    url.query_ = std::string();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment_ = std::string();
                    state = State::Fragment;
                } else if (c == ' ') {
                    // A blank before "?" or "#" is kept encoded so that the
                    // serialisation parses back to the same path.
                    const bool before_end = pointer + 1 < size && (input[pointer + 1] == '?' || input[pointer + 1] == '#');
                    url.path_ += before_end ? "%20" : " ";
                } else if (c != END) {
                    char ch = static_cast<char>(c);
                    url.path_ += encode(std::string_view(&ch, 1), EncodeSet::C0Control);
                }
                break;
            case State::Query:
                // Every state that moves to Query first sets query_ to an empty string, so the
                // dereference is valid and "?" with nothing after it still gives a present, empty
                // query.
                if (c == '#' || c == END) {
                    *url.query_ += encode(buffer, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
                    buffer.clear();
                    if (c == '#') {
                        url.fragment_ = std::string();
                        state = State::Fragment;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;
            // As with the query, fragment_ is set before this state is entered. Nothing ends a
            // fragment but the end of input, so a further "#" is plain text here.
            case State::Fragment:
                if (c != END) {
                    char ch = static_cast<char>(c);
                    *url.fragment_ += encode(std::string_view(&ch, 1), EncodeSet::Fragment);
                }
                break;
        }
        // Leaves the loop once a state has handled the end without stepping back. The wrapped
        // value is excluded because it means "start again at 0", although it is larger than size.
        if (pointer != static_cast<std::size_t>(-1) && pointer >= size) break;
    }

    // Each segment gets a slash in front, so one empty segment gives "/" and no segments give an
    // empty path.
    if (!url.opaque_path_) {
        url.path_.clear();
        for (const auto& segment : path) {
            url.path_ += '/';
            url.path_ += segment;
        }
    }
    return url;
}

std::string Url::to_string() const {
    std::string out = scheme_ + ":";
    if (host_) {
        out += "//";
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            // An empty password is written without its colon, so "u:@h" comes out as "u@h".
            if (!password_.empty()) out += ":" + password_;
            out += "@";
        }
        out += *host_;
        if (port_) out += ":" + std::to_string(*port_);
    } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
        // Without a host, a path such as "//x" would be read back as an authority. The "/." in
        // front prevents that, and parsing removes it again as a dot segment.
        out += "/.";
    }
    out += path_;
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

std::string percent_decode(std::string_view text) { return encoding::percent_decode(text); }

// Works on bytes, so a non-ASCII character becomes one escape per UTF-8 byte. A literal "+" is
// written as "%2B", which keeps it apart from an encoded blank.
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
        // Skips the empty pieces that "a=1&&b=2" or a trailing "&" leave; empty text gives no
        // pairs.
        if (sequence.empty()) continue;
        // Splits at the first "=", so "a=b=c" has the value "b=c". With no "=", find returns npos,
        // the whole piece becomes the name and the value is empty.
        std::size_t eq = sequence.find('=');
        std::string name(sequence.substr(0, eq));
        std::string value(eq == std::string_view::npos ? std::string_view() : sequence.substr(eq + 1));
        // Must come before the percent-decoding, or the plus that "%2B" stands for would turn into
        // a blank too: "a%2Bb+c" gives "a+b c".
        for (char& c : name) {
            if (c == '+') c = ' ';
        }
        for (char& c : value) {
            if (c == '+') c = ' ';
        }
        // Invalid sequences are replaced after decoding, since escapes can produce bytes that are
        // not UTF-8. Order and repeated names are kept.
        pairs.emplace_back(utf8_with_replacement(percent_decode(name)),
                           utf8_with_replacement(percent_decode(value)));
    }
    return pairs;
}

}  // namespace url
