/*
 * Gives the launcher tests local servers to download from, and the certificates and zip archives
 * these servers need. publish_game() ties the parts together: it builds an archive, writes a
 * manifest with its digests and puts both on a ReleaseServer. That server answers on the HTTP
 * library's threads through Impl::handle(), which shares the files, counters and held paths with
 * the test's thread under one mutex; the stopping flag ends its waits when the server is
 * destroyed. RawServer has one thread of its own and sends the bytes it is given unchanged, for
 * answers that a real HTTP library would not produce.
 */
#include "release_server.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>

#include "test_support.hpp"
#include "updater/http.hpp"

namespace trovane::test {

namespace fs = std::filesystem;

// Hashes the whole text in one call. SHA-256 sets size to 32, which gives 64 lowercase digits.
std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr const char* HEX = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        // The high half of the byte comes first: 0x3f becomes "3" and then "f".
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 0x0F];
    }
    return out;
}

// ---------------------------------------------------------------------------
// Certificates

namespace {

// Turns a failed step into an exception, so a test stops with the name of the step instead of
// failing later in a TLS handshake.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The context names the issuer and the certificate itself, because some values are computed from
// them: "hash" from the certificate's own public key, "keyid" from the issuer's key identifier.
// The public key must therefore be set before, and the issuer must already have its identifier.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    // Position -1 appends. The certificate takes a copy, so the extension is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Without an issuer the result is a certificate authority signed with its own key; with one it is
// a server certificate signed with issuer_key. The caller must free the result.
X509* make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
    X509* cert = X509_new();
    // Version numbers start at 0 in X.509, so 2 means version 3, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from one hour ago, so a client whose clock runs a little behind accepts it, and for
    // seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    // This pointer belongs to the certificate, so adding to it changes the certificate directly
    // and it must not be freed.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                               -1, 0);
    // Copies the name as it is now, so the subject has to be filled in first for a certificate
    // that is its own issuer.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    add_extension(cert, signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        add_extension(cert, signer, NID_authority_key_identifier, "keyid");
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    } else {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // The signature covers everything set above, so it must come last; a later change would make
    // it invalid. X509_sign() returns the signature's length, or 0 on failure.
    check(X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "sign");
    return cert;
}

// Writes the certificate if there is one, and otherwise the private key, without encryption, so
// that a server can load it without a password.
void write_pem(const fs::path& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, "open");
    bool ok = cert ? PEM_write_X509(f, cert) == 1
                   : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // Closed before the check, so the file does not stay open when check() throws.
    std::fclose(f);
    check(ok, "write");
}

}  // namespace

TestCertificates::TestCertificates(const fs::path& folder)
    : ca_file(folder / "ca.pem"), cert_file(folder / "server.pem"), key_file(folder / "server-key.pem") {
    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    EVP_PKEY* server_key = EVP_EC_gen("P-256");
    check(ca_key && server_key, "key");
    // Each CA a name and serial number of its own: a certificate store knows a
    // certificate by its issuer and serial number, and under Wine a later test's CA with
    // the same ones as an earlier test's was, now and then, not the one trusted (the
    // launcher refused the connection with error 12157).
    std::random_device random;
    // The mask leaves 0 to 1073741823 and the 1 added makes it positive. The server's number, one
    // higher, still fits a 32-bit long, which is what Windows has.
    const long serial = long(random() & 0x3fffffff) + 1;
    const std::string ca_name = "Trovane Test CA " + std::to_string(serial);
    // The CA comes first, since the server certificate copies its name and key identifier and is
    // signed with its key.
    X509* ca = make_certificate(ca_key, ca_name.c_str(), nullptr, nullptr, serial);
    X509* server = make_certificate(server_key, "127.0.0.1", ca, ca_key, serial + 1);
    write_pem(ca_file, ca, nullptr);
    write_pem(cert_file, server, nullptr);
    write_pem(key_file, nullptr, server_key);
    // From here on only the three files count. The CA's private key is not among them, so no
    // further certificate can be signed by this CA.
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(server_key);
    EVP_PKEY_free(ca_key);
}

// ---------------------------------------------------------------------------
// HTTP(S) release server

struct ReleaseServer::Impl {
    // Declared first and so destroyed last, after the server that was given the certificate files
    // inside it.
    TempDir folder;
    std::unique_ptr<TestCertificates> certificates;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;
    // Guards files, counts and held. It is mutable because const methods such as is_held() have to
    // lock it too.
    mutable std::mutex mutex;
    // Entries are replaced, not changed: a response that is under way keeps its own pointer and
    // finishes with the old file.
    std::map<std::string, std::shared_ptr<const ServedFile>> files;
    std::map<std::string, int> counts;
    std::set<std::string> held;
    // Atomic because the waiting loops read it without the mutex.
    std::atomic<bool> stopping{false};

    // Locks for one look at a time, so a loop that waits here does not keep let_go() from taking
    // the mutex.
    bool is_held(const std::string& path) const {
        std::lock_guard<std::mutex> guard(mutex);
        return held.count(path) > 0;
    }

    // Looks up the file under the mutex and answers without it. The providers set below run after
    // this method has returned, so they hold the file by shared pointer.
    void handle(const httplib::Request& request, httplib::Response& response) {
        std::shared_ptr<const ServedFile> file;
        {
            std::lock_guard<std::mutex> guard(mutex);
            // Counted before the lookup, so requests answered with 404 show up in requests() too.
            ++counts[request.path];
            auto it = files.find(request.path);
            if (it != files.end()) file = it->second;
        }
        if (!file) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        // A redirect takes precedence: the file's status, body and pacing are not used.
        if (!file->redirect_to.empty()) {
            response.set_redirect(file->redirect_to);
            return;
        }
        response.status = file->status;
        // A chunked answer declares no length in advance. Hold, cut, gate and slow sending apply
        // only to the other branch.
        if (file->chunked) {
            response.set_chunked_content_provider(
                "application/octet-stream", [file](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= file->body.size()) {
                        sink.done();
                        return true;
                    }
                    // A body of 150000 bytes goes out as 65536, 65536 and 18928; the next call
                    // finds the offset at the end and closes the chunks.
                    std::size_t n = std::min<std::size_t>(65536, file->body.size() - offset);
                    return sink.write(file->body.data() + offset, n);
                });
        } else {
            // Declares the full size even when cut_after is set, so the client can notice that
            // bytes are lacking.
            response.set_content_provider(
                file->body.size(), "application/octet-stream",
                [this, file, path = request.path](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // A hold is looked at before the first byte and not again later. After 45
                    // seconds the body is sent although the path is still held, so a forgotten
                    // let_go() cannot block a thread for good.
                    if (offset == 0) {
                        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(45);
                        while (is_held(path) && !stopping && sink.is_writable() &&
                               std::chrono::steady_clock::now() < give_up) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        }
                    }
                    std::size_t end = file->cut_after.value_or(file->body.size());
                    // Reached when a cut body has been sent up to its cut. Returning false breaks
                    // the connection off; with stall it first stays open and silent for up to 20
                    // seconds.
                    if (offset >= end) {
                        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                        while (file->stall && !stopping && sink.is_writable() &&
                               std::chrono::steady_clock::now() < give_up) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        }
                        return false;
                    }
                    // With a body of 3000000 bytes cut after 1500000, the pieces are at most
                    // 1048576 and then 451424, and the next call lands in the branch above.
                    std::size_t n = std::min<std::size_t>({length, std::size_t{1} << 20, end - offset});
                    if (file->gate) {
                        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(45);
                        // The gate is the number of bytes that may go out so far. With a gate of
                        // 100 the first call can send bytes 0 to 99, and the call for offset 100
                        // waits until the test raises it.
                        while (offset >= file->gate->load() && !stopping && sink.is_writable() &&
                               std::chrono::steady_clock::now() < give_up) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        }
                        // Read once for both uses below, so the subtraction cannot go below zero
                        // if the gate changes in between. A gate still closed after the wait
                        // breaks the connection off.
                        const std::size_t open_to = file->gate->load();
                        if (offset >= open_to) return false;
                        n = std::min(n, open_to - offset);
                    }
                    if (file->slow_chunk > 0) {
                        n = std::min(n, file->slow_chunk);
                        std::this_thread::sleep_for(std::chrono::milliseconds(file->slow_pause_ms));
                    }
                    return sink.write(file->body.data() + offset, n);
                });
        }
    }
};

ReleaseServer::ReleaseServer(bool tls) : impl_(std::make_unique<Impl>()) {
    impl_->tls = tls;
    if (tls) {
        // The certificate files must exist before the TLS server is made, as its constructor loads
        // them.
        impl_->certificates = std::make_unique<TestCertificates>(impl_->folder.path());
        impl_->server = std::make_unique<httplib::SSLServer>(impl_->certificates->cert_file.c_str(),
                                                             impl_->certificates->key_file.c_str());
        set_test_extra_ca_file(impl_->certificates->ca_file.string());
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    // The server waits for a slow client as long as the launcher waits to connect, not
    // the library's 5 s: a client slowed down by a loaded machine (a Windows launcher
    // under Wine checking a certificate chain) would lose its connection where a real
    // server keeps it.
    impl_->server->set_read_timeout(30, 0);
    impl_->server->set_write_timeout(30, 0);
    Impl* impl = impl_.get();
    // The pattern matches any path, so unknown ones reach handle() as well and are counted there.
    impl_->server->Get(".*", [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); });
    // Binding before the thread starts fixes the port, so url() is right as soon as the
    // constructor returns.
    impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("release server: cannot bind");
    impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    // stop() acts on a server that is already running; a destructor that came before that would
    // wait in join() without end.
    wait_until([impl] { return impl->server->is_running(); }, 5000);
}

ReleaseServer::~ReleaseServer() {
    // Set first, so that held, stalled and gated responses leave their loops; otherwise the
    // server's thread would wait for them to time out before it could be joined.
    impl_->stopping = true;
    impl_->server->stop();
    impl_->thread.join();
    if (impl_->tls) set_test_extra_ca_file("");
}

void ReleaseServer::put(const std::string& path, std::string body) {
    ServedFile file;
    file.body = std::move(body);
    put(path, std::move(file));
}

void ReleaseServer::put(const std::string& path, ServedFile file) {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    // Replaces whatever stood under this path. The next request gets the new file.
    impl_->files[path] = std::make_shared<const ServedFile>(std::move(file));
}

void ReleaseServer::remove(const std::string& path) {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    // Later requests get 404; the counter of the path stays.
    impl_->files.erase(path);
}

// The path is appended as it is and must begin with a slash, or it would run into the port number.
std::string ReleaseServer::url(const std::string& path) const {
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) + path;
}

int ReleaseServer::port() const { return impl_->port; }

std::filesystem::path ReleaseServer::ca_file() const {
    return impl_->certificates ? impl_->certificates->ca_file : std::filesystem::path();
}

// Should come before the request it is meant for, since a body that has begun is not stopped.
void ReleaseServer::hold(const std::string& path) {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->held.insert(path);
}

void ReleaseServer::let_go(const std::string& path) {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->held.erase(path);
}

int ReleaseServer::requests(const std::string& path) const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    // Uses find(), as the index operator would add an entry and is not allowed in a const method.
    // A path not asked for gives 0.
    auto it = impl_->counts.find(path);
    return it == impl_->counts.end() ? 0 : it->second;
}

// ---------------------------------------------------------------------------
// Raw server

RawServer::RawServer(std::string response, bool hold_open)
    : RawServer([response = std::move(response)](const std::string&) { return response; }) {
    hold_open_ = hold_open;
}

RawServer::RawServer(std::function<std::string(const std::string& path)> respond)
    : respond_(std::move(respond)), hold_open_(false) {
    // The close-on-exec flag keeps programs started by a test from inheriting the socket and
    // holding the port.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, which getsockname() reads back below.
    addr.sin_port = 0;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 8) != 0) {
        throw std::runtime_error("raw server: cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because serve() uses the listening socket at once.
    thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
    // serve() looks at the flag about every 50 ms while it waits. The socket is closed after the
    // join, so the thread cannot poll a descriptor that is gone or reused.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string RawServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Serves one client at a time: reads the request's header, sends the answer, closes the
// connection. A client that is held open keeps the next one waiting.
void RawServer::serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string request;
        char buffer[4096];
        // Reads up to the blank line that ends the header, which may arrive in several parts. If
        // the client closes early, what has come so far is used.
        while (request.find("\r\n\r\n") == std::string::npos && !stopping_) {
            pollfd c{client, POLLIN, 0};
            if (::poll(&c, 1, 50) <= 0) continue;
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // "GET /path HTTP/1.1"
        std::size_t path_start = request.find(' ');
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters from position 4 give
        // "/a". Without two spaces the path is empty.
        std::size_t path_end = request.find(' ', path_start == std::string::npos ? 0 : path_start + 1);
        std::string path = path_start == std::string::npos || path_end == std::string::npos
                               ? std::string()
                               : request.substr(path_start + 1, path_end - path_start - 1);
        const std::string response = respond_(path);
        std::size_t sent = 0;
        while (sent < response.size()) {
            // send() may take only a part, hence the loop. MSG_NOSIGNAL turns a closed connection
            // into an error; the signal raised otherwise would end the test program.
            ssize_t n = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        // Keeps the connection open after the answer until the client closes it or the server is
        // destroyed. Anything the client still sends is read and dropped.
        while (hold_open_ && !stopping_) {
            pollfd c{client, POLLIN, 0};
            if (::poll(&c, 1, 50) > 0 && ::recv(client, buffer, sizeof buffer, 0) <= 0) break;
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }
}

// ---------------------------------------------------------------------------
// Zip archives

ZipBuilder& ZipBuilder::file(const std::string& name, const std::string& data, ZipEntryOptions options) {
    entries_.push_back(Entry{name, data, false, options, -1, ""});
    return *this;
}

// A method of 0 or more overrides the compress option, and a password that is not empty encrypts
// the entry.
ZipBuilder& ZipBuilder::special_file(const std::string& name, const std::string& data, int compression_method,
                                     std::string password) {
    entries_.push_back(Entry{name, data, false, {}, compression_method, std::move(password)});
    return *this;
}

ZipBuilder& ZipBuilder::directory(const std::string& name) {
    entries_.push_back(Entry{name, "", true, {}, -1, ""});
    return *this;
}

// Writes the archive to a temporary file and returns its bytes. The entries stay, so it can be
// called again.
std::string ZipBuilder::build() const {
    TempDir folder;
    const fs::path path = folder / "package.zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip: cannot create");
    for (const auto& entry : entries_) {
        zip_int64_t index;
        if (entry.is_directory) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The 0 means that the library neither copies nor frees the data: it is read in
            // zip_close(), and entries_ keeps it alive until then.
            zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            // The archive owns the source once the entry is added; after a failure it is still
            // ours to free.
            if (index < 0) zip_source_free(source);
        }
        if (index < 0) {
            // The text belongs to the archive, so it is copied before zip_discard() frees it.
            std::string message = "zip: cannot add " + entry.name + ": " + zip_strerror(archive);
            zip_discard(archive);
            throw std::runtime_error(message);
        }
        if (!entry.is_directory) {
            int method = entry.method >= 0 ? entry.method : entry.options.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0);
        }
        if (!entry.password.empty()) {
            zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256,
                                    entry.password.c_str());
        }
        // The upper 16 bits of the attributes hold the Unix mode: 0100755 is 0x81ED and becomes
        // 0x81ED0000. With made_on_dos the same bits are stored under a system for which they have
        // no such meaning.
        if (entry.options.unix_mode) {
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             entry.options.made_on_dos ? ZIP_OPSYS_DOS : ZIP_OPSYS_UNIX,
                                             *entry.options.unix_mode << 16);
        }
    }
    // The real writing happens here. A failed close leaves the archive allocated, so it has to be
    // discarded.
    if (zip_close(archive) != 0) {
        std::string message = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("zip: cannot write: " + message);
    }
    return read_file(path);
}

namespace {

// Zip numbers have their lowest byte first: 50 4B 03 04 reads as 0x04034b50. The casts to unsigned
// char keep bytes from 0x80 up from becoming negative. The caller must make sure that four bytes
// are there.
std::uint32_t get_u32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
std::uint16_t get_u16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                      static_cast<unsigned char>(s[at + 1]) << 8);
}
void put_u32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Changes the uncompressed size that the archive states for an entry and leaves its data alone, so
// the stated and the real size differ. The size stands in two places, the header before the data
// and the central directory, and both are changed.
std::string patch_declared_size(std::string zip, const std::string& name, std::uint32_t size) {
    int patched = 0;
    // A central directory header has 46 fixed bytes, so the bound covers the fixed fields read
    // below, also those of the shorter local header with its 30.
    for (std::size_t at = 0; at + 46 <= zip.size(); ++at) {
        std::uint32_t signature = get_u32(zip, at);
        if (signature == 0x04034b50) {
            std::uint16_t name_length = get_u16(zip, at + 26);
            if (zip.compare(at + 30, name_length, name) == 0 && name_length == name.size()) {
                put_u32(zip, at + 22, size);
                ++patched;
            }
        } else if (signature == 0x02014b50) {
            std::uint16_t name_length = get_u16(zip, at + 28);
            if (zip.compare(at + 46, name_length, name) == 0 && name_length == name.size()) {
                put_u32(zip, at + 24, size);
                ++patched;
            }
        }
    }
    // One local and one central header make 2. A name that is not there gives 0 and a name used
    // twice gives 4, and both are refused.
    if (patched != 2) throw std::runtime_error("zip: entry to patch not found");
    return zip;
}

std::size_t publish_game(ReleaseServer& server, const std::string& version, const std::string& game,
                         const std::string& target, bool slow, const std::string& executable,
                         std::shared_ptr<std::atomic<std::size_t>> gate) {
    ZipBuilder zip;
    // Mode 0100755 marks a regular file that its owner may write and everyone may read and run.
    zip.file(executable, game, {true, 0100755, false});
    std::string bytes = zip.build();
    // Holds two digests: one of the zip as downloaded, one of the game as unpacked. The texts are
    // pasted in unescaped, so version, target and executable must hold no quotes or backslashes.
    std::string artifact = "{\"url\":\"game.zip\",\"size\":" + std::to_string(bytes.size()) +
                           ",\"archive_sha256\":\"" + sha256_hex(bytes) +
                           "\",\"executable\":\"" + executable + "\",\"executable_sha256\":\"" + sha256_hex(game) +
                           "\"}";
    ServedFile manifest;
    manifest.body = "{\"schema_version\":1,\"version\":\"" + version + "\",\"artifacts\":{\"" + target + "\":" +
                    artifact + "}}";
    ServedFile package;
    package.body = bytes;
    if (slow) {
        // Half plus one gives two pieces: 101 bytes go as 51 and 50, with a second before each.
        // The package is cut the same way into quarters, so 1000 bytes take four pieces. The added
        // 1 also keeps the value above 0, which would switch the slowing off.
        manifest.slow_chunk = manifest.body.size() / 2 + 1;
        manifest.slow_pause_ms = 1000;
        package.slow_chunk = bytes.size() / 4 + 1;
        package.slow_pause_ms = 1000;
    }
    package.gate = std::move(gate);
    // Both files stand in one folder because the manifest names the package by the relative URL
    // game.zip.
    server.put("/native-releases/manifest.json", manifest);
    server.put("/native-releases/game.zip", package);
    return bytes.size();
}

}  // namespace trovane::test
