// The HTTP client on Windows' own service (WinHTTP): TLS 1.2 at least, the
// system certificate store, the same time-outs and messages as on Linux.

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "updater/http.hpp"

namespace trovane {
namespace {

// Owns one WinHTTP handle and closes it on destruction; null means nothing was opened. Copying is
// deleted because two owners would close the same handle twice.
struct InternetHandle {
    HINTERNET handle = nullptr;
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET h) : handle(h) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (handle) WinHttpCloseHandle(handle);
    }
};

// Frees the certificate context that WinHttpQueryOption hands over. The member is filled through
// its address, so it must still be null at that point or the earlier context would leak.
struct CertContext {
    PCCERT_CONTEXT cert = nullptr;
    ~CertContext() {
        if (cert) CertFreeCertificateContext(cert);
    }
};

// The same ownership for a chain built by CertGetCertificateChain, which needs its own release
// function.
struct ChainContext {
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    ~ChainContext() {
        if (chain) CertFreeCertificateChain(chain);
    }
};

std::wstring widen(std::string_view text) {
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) return {};
    // The first call only measures, the second converts. With an explicit length no terminator is
    // counted, so n is the exact string size: the two UTF-8 bytes of "é" give n = 1.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    // Measured and converted in two calls as in widen, here from UTF-16 to UTF-8 bytes.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // Line breaks are stripped at the end as well, because system message texts usually finish
    // with one and would split the error line.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// The descriptions of the WinHTTP errors a download meets, for systems whose
// winhttp.dll carries no message texts.
const char* known_description(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT: return "The operation timed out";
        case ERROR_WINHTTP_INVALID_URL: return "The URL is invalid";
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "The URL does not use a recognized protocol";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "The server name or address could not be resolved";
        case ERROR_WINHTTP_CANNOT_CONNECT: return "A connection with the server could not be established";
        case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection with the server was reset or terminated";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "The server response could not be parsed";
        case ERROR_WINHTTP_REDIRECT_FAILED: return "The redirection failed";
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "An error occurred in the secure channel support";
        case ERROR_WINHTTP_SECURE_FAILURE: return "A security error occurred";
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "The certificate date is invalid or has expired";
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "The certificate's host name does not match the server";
        case ERROR_WINHTTP_SECURE_INVALID_CA: return "The certificate authority is invalid or incorrect";
        case ERROR_WINHTTP_SECURE_CERT_REVOKED: return "The certificate has been revoked";
        // Null tells describe to use its generic text.
        default: return nullptr;
    }
}

// WinHTTP's own description of one of its errors (or the system's, for others).
std::string describe(DWORD code) {
    wchar_t* text = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    HMODULE module = nullptr;
    // Texts for WinHTTP's own error range are in winhttp.dll, not in the system table. Without
    // this module the lookup would search the system messages alone.
    if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
        module = GetModuleHandleW(L"winhttp.dll");
        if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
    // With the allocate flag the function stores a new buffer's address in text, hence the cast of
    // a pointer to a pointer. That buffer belongs to the caller and is released with LocalFree
    // after the copy is made.
    DWORD n = FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n > 0 && text) out = std::string(trim(narrow(std::wstring_view(text, n))));
    if (text) LocalFree(text);
    if (out.empty()) {
        const char* known = known_description(code);
        out = known ? known : "WinHTTP error";
    }
    // The number is kept in every message, so an error without a text can still be identified. For
    // code 12156 with no system text the result is "The redirection failed (error 12156)".
    return out + " (error " + std::to_string(code) + ")";
}

std::optional<std::wstring> query_text(HINTERNET request, DWORD what) {
    DWORD size = 0;
    // Called without a buffer to learn the size, so failing with "insufficient buffer" is the
    // expected outcome. Any other error, such as a header that is not there, gives no value.
    WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    // Sizes are in bytes and the first one includes the terminator. For the value "1234" it is 10,
    // giving room for 6 characters; the second call then reports 8 bytes without the terminator,
    // and the resize leaves 4 characters.
    std::wstring out(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, out.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    out.resize(size / sizeof(wchar_t));
    return out;
}

// WinHTTP checks the certificate against the system store; some versions
// accept a chain that stops short of a trusted root, so the chain's own trust
// status and the TLS server policy (host name included) are checked again.
Status check_server_certificate(HINTERNET request, const std::wstring& host) {
    CertContext cert;
    DWORD size = sizeof cert.cert;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert.cert, &size) || !cert.cert) {
        return fail("the server's certificate could not be read");
    }
    CERT_CHAIN_PARA params{};
    params.cbSize = sizeof params;
    ChainContext chain;
    // The store that came with the server's certificate is passed along so that intermediate
    // certificates sent by the server can be used to build the chain. A null time means the chain
    // is judged as of now.
    if (!CertGetCertificateChain(nullptr, cert.cert, nullptr, cert.cert->hCertStore, &params, 0, nullptr,
                                 &chain.chain)) {
        return fail("SSL certificate problem: " + describe(GetLastError()));
    }
    // Success of the call above only means that a chain was built; whether it holds is in these
    // flags, and a single one set is enough to refuse it.
    if (chain.chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) {
        return fail("SSL certificate problem: the certificate chain is not trusted");
    }
    HTTPSPolicyCallbackData https{};
    https.cbStruct = sizeof https;
    https.dwAuthType = AUTHTYPE_SERVER;
    // The name the certificate has to match. The structure wants a non-const pointer, and host
    // must outlive the policy call.
    https.pwszServerName = const_cast<wchar_t*>(host.c_str());
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &https;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // The return value only says that the policy could be evaluated; the verdict itself is in
    // dwError, so both are tested.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.chain, &policy, &status) ||
        status.dwError != 0) {
        return fail("SSL certificate problem: " + describe(status.dwError));
    }
    return {};
}

}  // namespace

// State of one request. Members are destroyed in reverse order, so the request closes before its
// connection and the connection before the session; keep this order of declaration.
struct HttpResponse::Transfer {
    InternetHandle session;
    InternetHandle connection;
    InternetHandle request;
    long status = 0;
    std::optional<std::string> content_length;
    // The header as a number, set only when it is made up of digits that fit. Without it read
    // cannot tell a cut body by its length.
    std::optional<std::uint64_t> expected_length;
    // Body bytes handed to the caller so far, compared with expected_length when the body ends.
    std::uint64_t received = 0;
    std::chrono::milliseconds stall_timeout{};
    bool ended = false;

    // Adds the waiting time to a time-out, in whole seconds: 60000 ms reads "60 seconds" and 1000
    // ms "1 second". Other codes keep their plain description.
    std::string describe_failure(DWORD code) const {
        std::string text = describe(code);
        if (code == ERROR_WINHTTP_TIMEOUT) {
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(stall_timeout).count();
            text += ": no data received for " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
        }
        return text;
    }
};

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
// Defaulted here and not in the header because destroying the unique_ptr needs the complete
// Transfer. A moved-from response has no transfer, so its other methods must not be called.
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

long HttpResponse::status() const { return transfer_->status; }
const std::optional<std::string>& HttpResponse::content_length() const { return transfer_->content_length; }

// Each handle is stored in the Transfer as soon as it is opened, so every early return closes
// whatever was opened up to then. The calls block, and the order is fixed: session options,
// connection, request options, send, receive, certificate, status.
Result<HttpResponse> HttpResponse::get(const std::string& url, const HttpSettings& settings) {
    auto t = std::make_unique<Transfer>();
    t->stall_timeout = settings.stall_timeout;

    std::wstring wide_url = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks for a pointer into wide_url instead of a copy. The
    // parts are therefore not null-terminated, must be used with their lengths, and are valid only
    // while wide_url is unchanged.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts)) {
        return fail(describe(GetLastError()));
    }
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    if (!secure && parts.nScheme != INTERNET_SCHEME_HTTP) return fail("Unsupported protocol");
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The query is part of what is requested. A path "/a/b.zip" with the extra part "?x=1#top"
    // becomes "/a/b.zip?x=1" once the fragment is cut below.
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // The fragment is not sent.
    if (auto hash = target.find(L'#'); hash != std::wstring::npos) target.resize(hash);
    // An HTTP request line needs a path, so a URL with only a host asks for the root.
    if (target.empty()) target = L"/";

    // No asynchronous flag is given, so each later call on this session waits for its result.
    t->session.handle = WinHttpOpen(L"TrovaneLauncher", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!t->session.handle) return fail(describe(GetLastError()));
    // TLS 1.2 at least; 1.3 too where the system has it.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    // A system that does not know TLS 1.3 rejects the combined flags as a whole, so TLS 1.2 is
    // then tried alone. If that fails too, the request is given up instead of running with the
    // system's default protocols.
    if (!WinHttpSetOption(t->session.handle, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        if (!WinHttpSetOption(t->session.handle, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
            return fail(describe(GetLastError()));
        }
    }
    // The same limit of ten redirects as the curl client sets.
    DWORD redirects = 10;
    WinHttpSetOption(t->session.handle, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
    // WinHTTP takes the time-outs as int. A setting of 30 days is 2592000000 ms, above the limit
    // of 2147483647, and would turn negative without the cap.
    auto connect_ms = static_cast<int>(std::min<long long>(settings.connect_timeout.count(), 0x7FFFFFFF));
    auto stall_ms = static_cast<int>(std::min<long long>(settings.stall_timeout.count(), 0x7FFFFFFF));
    // Resolving and connecting share the connect time-out; sending and each
    // wait for data get the stall time-out.
    if (!WinHttpSetTimeouts(t->session.handle, connect_ms, connect_ms, stall_ms, stall_ms)) {
        return fail(describe(GetLastError()));
    }

    // Nothing is sent yet: this only records host and port, so an unreachable server shows up when
    // the request is sent.
    t->connection.handle = WinHttpConnect(t->session.handle, host.c_str(), parts.nPort, 0);
    if (!t->connection.handle) return fail(describe(GetLastError()));
    t->request.handle = WinHttpOpenRequest(t->connection.handle, L"GET", target.c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                           secure ? WINHTTP_FLAG_SECURE : 0);
    if (!t->request.handle) return fail(describe(GetLastError()));
    // A redirect from https to http is refused.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    // Has to be set before sending, because WinHTTP follows redirects by itself while it waits for
    // the response.
    WinHttpSetOption(t->request.handle, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

    if (!WinHttpSendRequest(t->request.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                            0)) {
        return fail(t->describe_failure(GetLastError()));
    }
    if (!WinHttpReceiveResponse(t->request.handle, nullptr)) return fail(t->describe_failure(GetLastError()));
    // Done before the status or any body byte is used, so a certificate that fails the check
    // yields an error and no response. Plain http has no certificate to check.
    if (secure) TROVANE_TRY(check_server_certificate(t->request.handle, host));

    DWORD code = 0;
    DWORD size = sizeof code;
    // The number flag makes WinHTTP deliver the code as a DWORD instead of text to be parsed.
    if (!WinHttpQueryHeaders(t->request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
        return fail(describe(GetLastError()));
    }
    t->status = static_cast<long>(code);
    // Ends here without reading the error body. The reason phrase is added when the server sent
    // one, as in "HTTP status 404 Not Found".
    if (t->status >= 400) {
        std::string text = "HTTP status " + std::to_string(t->status);
        if (auto reason = query_text(t->request.handle, WINHTTP_QUERY_STATUS_TEXT)) {
            std::string r(trim(narrow(*reason)));
            if (!r.empty()) text += " " + r;
        }
        return fail(text);
    }
    if (auto length = query_text(t->request.handle, WINHTTP_QUERY_CONTENT_LENGTH)) {
        // The text is kept as sent even if it turns out not to be a number.
        t->content_length = std::string(trim(narrow(*length)));
        std::uint64_t value = 0;
        bool digits = !t->content_length->empty();
        for (char c : *t->content_length) {
            // The limit is tested before multiplying: as long as value is at most (UINT64_MAX - 9)
            // / 10, value * 10 plus a digit up to 9 still fits. A longer number counts as invalid
            // instead of wrapping to a small length.
            if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) {
                digits = false;
                break;
            }
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (digits) t->expected_length = value;
    }
    return HttpResponse(std::move(t));
}

Result<std::size_t> HttpResponse::read(void* data, std::size_t size) {
    Transfer& t = *transfer_;
    // A zero size must return early, since reading nothing would otherwise look like the end of
    // the body.
    if (t.ended || size == 0) return std::size_t{0};
    // What has arrived, at most `size`: a read of more than is there may wait for
    // the rest (Wine's does), which would hold back the caller's progress reports.
    DWORD available = 0;
    // Waits until data arrives or the body ends, so a silent server is noticed here through the
    // stall time-out. Zero bytes available means the end.
    if (!WinHttpQueryDataAvailable(t.request.handle, &available)) return fail(t.describe_failure(GetLastError()));
    // At least 1 is asked for, so that at the end the read itself returns 0 and reaches the branch
    // below. With 5000 bytes available and a size of 16384, want is 5000; the cap of 1 MiB also
    // keeps the value within a DWORD.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>({size, std::size_t{1} << 20, std::max<DWORD>(available, 1)}));
    DWORD got = 0;
    if (!WinHttpReadData(t.request.handle, data, want, &got)) return fail(t.describe_failure(GetLastError()));
    if (got == 0) {
        // Later calls return 0 without touching the request again.
        t.ended = true;
        // A connection closed before the announced length is a cut body, not an end.
        if (t.expected_length && t.received < *t.expected_length) {
            return fail("Transferred a partial file: " + std::to_string(t.received) + " of " +
                        std::to_string(*t.expected_length) + " bytes");
        }
        return std::size_t{0};
    }
    t.received += got;
    return static_cast<std::size_t>(got);
}

// The tests add their CA to the user's certificate store instead.
void set_test_extra_ca_file(const std::string&) {}

}  // namespace trovane
