#pragma once
// A blocking HTTP(S) client for the release folder: one GET whose body is read
// in pieces. TLS 1.2 at least, certificates and host names verified against the
// system's trust store.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace trovane {

struct HttpSettings {
    // Time allowed for connecting (TCP and TLS).
    std::chrono::milliseconds connect_timeout{30000};
    // The transfer fails when no byte arrives for this long.
    std::chrono::milliseconds stall_timeout{60000};
};

// A response whose status was below 400, with its body still to be read.
class HttpResponse {
public:
    // Sends the GET and waits for the response head. Connection, TLS and
    // protocol errors, and a status of 400 or more, are failures described by
    // the client.
    static Result<HttpResponse> get(const std::string& url, const HttpSettings& settings = {});

    HttpResponse(HttpResponse&&) noexcept;
    HttpResponse& operator=(HttpResponse&&) noexcept;
    ~HttpResponse();

    long status() const;
    // The Content-Length header as sent (trimmed), when there is one.
    const std::optional<std::string>& content_length() const;

    // Reads up to `size` body bytes; 0 at the end of the body.
    Result<std::size_t> read(void* data, std::size_t size);

private:
    struct Transfer;
    explicit HttpResponse(std::unique_ptr<Transfer> transfer);
    std::unique_ptr<Transfer> transfer_;
};

// A request made over https follows redirects only to https: the checksums of a
// manifest asked for over https must not come in the clear. On Linux this is the
// failure of a redirect to `location` that would leave it; WinHTTP refuses such a
// redirect itself ("The redirection failed", error 12156, without the location).
inline std::string https_to_http_redirect_refused(const std::string& location) {
    return "Refused a redirect from HTTPS to HTTP (" + location + ")";
}

// TEST ONLY: makes every later request also trust the CA certificates of this
// PEM file (besides the system's). An empty path removes it. Not a user option.
void set_test_extra_ca_file(const std::string& pem_path);

}  // namespace trovane
