#pragma once
// A release folder on the loopback interface for the updater's tests: an HTTP
// or HTTPS server (with a CA and certificate made for the test) serving
// manifests and zip packages built in the test, a raw socket server for
// malformed or stalled responses, and a small zip writer.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trovane::test {

std::string sha256_hex(const std::string& bytes);

// A CA and a server certificate for 127.0.0.1 and localhost, as PEM files in
// a folder of their own.
class TestCertificates {
public:
    explicit TestCertificates(const std::filesystem::path& folder);
    std::filesystem::path ca_file;
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
};

struct ServedFile {
    std::string body;
    int status = 200;
    // Sent without Content-Length (chunked).
    bool chunked = false;
    // With a Content-Length of the whole body, only this many bytes are sent;
    // then the connection is closed, or with `stall`, kept silent until the
    // client gives up or the server is dropped.
    std::optional<std::size_t> cut_after;
    bool stall = false;
    // Answered with a redirect (302) to this path on the same server.
    std::string redirect_to;
    // Sent slowly: at most this many bytes at a time (0: no limit), each after a pause.
    std::size_t slow_chunk = 0;
    int slow_pause_ms = 0;
};

// Serves files by path on 127.0.0.1; with TLS, the process trusts the test CA
// while the server lives.
class ReleaseServer {
public:
    explicit ReleaseServer(bool tls = false);
    ~ReleaseServer();
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    void put(const std::string& path, std::string body);
    void put(const std::string& path, ServedFile file);
    void remove(const std::string& path);
    // Holds back the answers to `path` (a JSON document: the manifest) until
    // release(path), so that a test decides when a client's request goes on. A held
    // request gets its head at once and then, every second, a space of the
    // white space JSON allows before a value, so that the client's stall check never
    // ends it however long the hold lasts; the document follows whole on release.
    void hold(const std::string& path);
    void release(const std::string& path);
    // "http(s)://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path = "") const;
    int requests(const std::string& path) const;
    int port() const;
    // The CA the TLS server's certificate chains to (empty without TLS).
    std::filesystem::path ca_file() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Answers every request with fixed bytes, then closes the connection, or
// keeps it open without sending anything more until the server is dropped.
class RawServer {
public:
    RawServer(std::string response, bool hold_open);
    // Answers each request with the bytes chosen by its path.
    explicit RawServer(std::function<std::string(const std::string& path)> respond);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    std::string url(const std::string& path = "") const;

private:
    void serve();
    std::function<std::string(const std::string& path)> respond_;
    bool hold_open_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

struct ZipEntryOptions {
    bool compress = true;
    // The Unix mode (file type and permission bits), recorded as made on
    // Unix; absent: made on MS-DOS with no mode.
    std::optional<std::uint32_t> unix_mode;
    // Recorded as made on MS-DOS even with a mode in the upper attribute bits.
    bool made_on_dos = false;
};

// Builds a zip archive in memory.
class ZipBuilder {
public:
    ZipBuilder& file(const std::string& name, const std::string& data, ZipEntryOptions options = {});
    ZipBuilder& directory(const std::string& name);
    // An entry with a given libzip compression method, encrypted (AES-256)
    // when a password is given.
    ZipBuilder& special_file(const std::string& name, const std::string& data, int compression_method,
                             std::string password = "");
    std::string build() const;

private:
    struct Entry {
        std::string name;
        std::string data;
        bool is_directory = false;
        ZipEntryOptions options;
        int method = -1;
        std::string password;
    };
    std::vector<Entry> entries_;
};

// Rewrites the uncompressed size of the named entry in its local header and in
// the central directory, leaving the data as it is.
std::string patch_declared_size(std::string zip, const std::string& name, std::uint32_t size);

// Publishes `version` for `target` under /native-releases/: a manifest and game.zip
// holding the executable (bin/game unless named) with the bytes `game`. With `slow`,
// both trickle out (the manifest in two pieces, the package in four, a second apart).
// With `hold_at`, the package trickles out up to that fraction of its bytes, each
// piece reported by the launcher, and stops there; its connection is held open,
// silent, so the download stays where it is.
void publish_game(ReleaseServer& server, const std::string& version, const std::string& game,
                  const std::string& target, bool slow = false, const std::string& executable = "bin/game",
                  std::optional<double> hold_at = std::nullopt);

}  // namespace trovane::test
