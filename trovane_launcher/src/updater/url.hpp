#pragma once
// A parsed absolute URL with the results a web browser gives: scheme and host
// of special schemes (http, https, ws, wss, ftp, file) lower-cased, other hosts
// kept as written, default ports dropped, dot segments removed, and the bytes
// that may not appear raw percent-encoded. Reference resolution goes through
// uriparser.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace trovane {

class Url {
public:
    // Parses an absolute URL. The failure text is the parser's description.
    static Result<Url> parse(std::string_view text);

    // Resolves a relative reference (or an absolute URL) against this URL.
    Result<Url> join(std::string_view reference) const;

    const std::string& scheme() const { return scheme_; }
    // Present when the URL has an authority ("//"); may be empty for
    // non-special schemes.
    const std::optional<std::string>& host() const { return host_; }
    bool has_host() const { return host_.has_value(); }
    // The port when one is given and it is not the scheme's default.
    std::optional<std::uint16_t> port() const { return port_; }
    // Percent-encoded path; "/" at least for special schemes.
    const std::string& path() const { return path_; }
    // Percent-encoded query without its "?"; none when the URL has no "?".
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    bool is_special() const;
    std::string to_string() const;

    void set_path(std::string path) { path_ = std::move(path); }

private:
    std::string scheme_;
    std::string userinfo_;  // "user:pass" as encoded, empty when none
    std::optional<std::string> host_;
    std::optional<std::uint16_t> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// "%" and two hexadecimal digits become that byte; any other "%" stays, and
// "+" stays "+".
std::string percent_decode(std::string_view text);

// The application/x-www-form-urlencoded byte serializer: ASCII letters,
// digits and "*-._" unchanged, blank as "+", every other byte as "%XX".
std::string form_urlencode(std::string_view bytes);

// The application/x-www-form-urlencoded parser: "&"-separated pairs, "+" as
// blank, names and values percent-decoded and read as UTF-8 (invalid
// sequences become U+FFFD).
std::vector<std::pair<std::string, std::string>> form_urldecode_pairs(std::string_view query);

}  // namespace trovane
