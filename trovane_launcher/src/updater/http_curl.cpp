#include "updater/http.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

namespace trovane {
namespace {

std::mutex& test_ca_mutex() {
    static std::mutex m;
    return m;
}

// Test hook only: an extra CA file the test server's certificate chains to.
std::string& test_ca_file() {
    static std::string path;
    return path;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// Whether a text starts with the given lower-case name and a colon, the name in any
// case: a URL's scheme, a header line's field name.
bool starts_with_name(std::string_view text, std::string_view name) {
    if (text.size() <= name.size() || text[name.size()] != ':') return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

// Adds the test CA to the TLS context on top of the system's trust store.
CURLcode add_test_ca(CURL*, void* ssl_ctx, void* pem_path) {
    const auto* path = static_cast<const std::string*>(pem_path);
    BIO* bio = BIO_new_file(path->c_str(), "r");
    if (!bio) return CURLE_SSL_CACERT_BADFILE;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    bool added = false;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        added = X509_STORE_add_cert(store, cert) == 1 || added;
        X509_free(cert);
    }
    BIO_free(bio);
    return added ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

struct HttpResponse::Transfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    std::string extra_ca;

    std::string buffer;           // received body bytes not yet read
    std::size_t buffer_at = 0;
    bool head_done = false;       // the final response head has arrived
    bool finished = false;        // the transfer ended
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string reason;
    bool secure = false;          // asked for over https
    bool location_seen = false;
    std::string location;         // the last redirect's target, as sent
    std::optional<std::string> content_length;
    // The stall check: when the transfer last made progress for us.
    std::chrono::steady_clock::duration stall_timeout{};
    std::chrono::steady_clock::time_point idle_since{};
    bool stalled = false;

    ~Transfer() {
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        t->idle_since = std::chrono::steady_clock::now();
        std::string_view line(data, size * count);
        if (line.substr(0, 5) == "HTTP/") {
            // A new response head (after a redirect or an interim response).
            t->location_seen = false;
            t->content_length.reset();
            t->reason.clear();
            std::size_t sp = line.find(' ');
            if (sp != std::string_view::npos) {
                std::size_t sp2 = line.find(' ', sp + 1);
                if (sp2 != std::string_view::npos) t->reason = std::string(trim(line.substr(sp2 + 1)));
            }
        } else if (starts_with_name(line, "content-length")) {
            t->content_length = std::string(trim(line.substr(15)));
        } else if (starts_with_name(line, "location")) {
            t->location_seen = true;
            t->location = std::string(trim(line.substr(9)));
        } else if (trim(line).empty()) {
            long code = 0;
            curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
            bool interim = code < 200;
            bool redirect = code >= 300 && code < 400 && t->location_seen;
            if (!interim && !redirect) {
                t->status = code;
                t->head_done = true;
                // The body of an error response is of no use.
                if (code >= 400) return 0;
            }
        }
        return size * count;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        t->idle_since = std::chrono::steady_clock::now();
        if (t->buffer_at == t->buffer.size()) {
            t->buffer.clear();
            t->buffer_at = 0;
        }
        t->buffer.append(data, size * count);
        return size * count;
    }

    // Runs the transfer until something happens.
    void step() {
        int running = 0;
        const bool had_data = buffer_at < buffer.size();
        CURLMcode mc = curl_multi_perform(multi, &running);
        // Bytes that just arrived go to the reader first; waiting comes when they are used up.
        const bool got_data = !had_data && buffer_at < buffer.size();
        if (mc == CURLM_OK && running > 0 && !got_data) {
            mc = curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        if (mc != CURLM_OK) {
            finished = true;
            result = CURLE_RECV_ERROR;
            std::snprintf(error, sizeof error, "%s", curl_multi_strerror(mc));
            return;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                finished = true;
                result = msg->data.result;
            }
        }
        if (!finished && std::chrono::steady_clock::now() - idle_since >= stall_timeout) {
            // A server that sends nothing must not hold the launcher for ever.
            finished = true;
            stalled = true;
            result = CURLE_OPERATION_TIMEDOUT;
        }
    }

    std::string describe_error() const {
        if (stalled) {
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(stall_timeout).count();
            return std::string(curl_easy_strerror(result)) + ": no data received for " + std::to_string(seconds) +
                   (seconds == 1 ? " second" : " seconds");
        }
        // curl refuses to follow a redirect whose protocol it was not allowed.
        if (result == CURLE_UNSUPPORTED_PROTOCOL && secure && location_seen && starts_with_name(location, "http")) {
            return https_to_http_redirect_refused(location);
        }
        if (head_done && status >= 400) {
            std::string text = "HTTP status " + std::to_string(status);
            if (!reason.empty()) text += " " + reason;
            return text;
        }
        std::string text = curl_easy_strerror(result);
        if (error[0] != '\0' && text != error) text += ": " + std::string(error);
        return text;
    }
};

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

long HttpResponse::status() const { return transfer_->status; }
const std::optional<std::string>& HttpResponse::content_length() const { return transfer_->content_length; }

Result<HttpResponse> HttpResponse::get(const std::string& url, const HttpSettings& settings) {
    global_init();
    auto t = std::make_unique<Transfer>();
    t->multi = curl_multi_init();
    t->easy = curl_easy_init();
    if (!t->multi || !t->easy) return fail("the HTTP client could not be started");
    {
        std::lock_guard<std::mutex> guard(test_ca_mutex());
        t->extra_ca = test_ca_file();
    }
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects from https stay on https (see https_to_http_redirect_refused).
    t->secure = starts_with_name(url, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, t->secure ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!t->extra_ca.empty()) {
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &add_test_ca);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t->extra_ca);
    }
    // A silent server must not hold the installation for ever.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    t->stall_timeout = settings.stall_timeout;
    t->idle_since = std::chrono::steady_clock::now();
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 262144L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    if (curl_multi_add_handle(t->multi, e) != CURLM_OK) return fail("the HTTP client could not be started");

    while (!t->head_done && !t->finished) t->step();
    if (!t->head_done) {
        if (t->result != CURLE_OK) return fail(t->describe_error());
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &t->status);
        t->head_done = true;
    }
    if (t->status >= 400) return fail(t->describe_error());
    // A failure after the head (a body cut short) shows when the body is read.
    return HttpResponse(std::move(t));
}

Result<std::size_t> HttpResponse::read(void* data, std::size_t size) {
    Transfer& t = *transfer_;
    // Time spent by the caller between two reads is not the server's stall.
    if (t.buffer_at == t.buffer.size()) t.idle_since = std::chrono::steady_clock::now();
    while (t.buffer_at == t.buffer.size() && !t.finished) t.step();
    if (t.buffer_at == t.buffer.size()) {
        if (t.result != CURLE_OK) return fail(t.describe_error());
        return std::size_t{0};
    }
    std::size_t n = std::min(size, t.buffer.size() - t.buffer_at);
    std::memcpy(data, t.buffer.data() + t.buffer_at, n);
    t.buffer_at += n;
    return n;
}

void set_test_extra_ca_file(const std::string& pem_path) {
    std::lock_guard<std::mutex> guard(test_ca_mutex());
    test_ca_file() = pem_path;
}

}  // namespace trovane
