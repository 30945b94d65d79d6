#pragma once
// A parsed absolute URL with the results a web browser gives: scheme and host
// of special schemes (http, https, ws, wss, ftp, file) lower-cased, other hosts
// kept as written, default ports dropped, dot segments removed, and the bytes
// that may not appear raw percent-encoded. Parsing and reference resolution
// follow the URL Standard's basic URL parser; host names must be ASCII (no
// international domain names).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace url {

// Why a text is not a URL.
struct Failure {
    std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

// A value or the reason there is none.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : data_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const std::string& error() const { return std::get<1>(data_).message; }
    Failure failure() const { return std::get<1>(data_); }

private:
    std::variant<T, Failure> data_;
};

class Url {
public:
    // Parses an absolute URL. The failure text is the parser's description.
    static Result<Url> parse(std::string_view text);

    // Resolves a relative reference (or an absolute URL) against this URL.
    Result<Url> join(std::string_view reference) const;

    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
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

    // Replaces a hierarchical path ("/" and percent-encoded segments).
    void set_path(std::string path) { path_ = std::move(path); }

    bool operator==(const Url&) const = default;

private:
    static Result<Url> parse_against(std::string_view text, const Url* base);

    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;
    std::optional<std::uint16_t> port_;
    std::string path_;
    bool opaque_path_ = false;  // "scheme:text" with no "/" after the colon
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

}  // namespace url
