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
    // Answered with a redirect (302) to this path on the same server, or to this URL.
    std::string redirect_to;
    // Sent slowly: at most this many bytes at a time (0: no limit), each after a pause.
    std::size_t slow_chunk = 0;
    int slow_pause_ms = 0;
    // Sent no further than the gate's value (a byte count), which the test moves on:
    // what one move lets through goes out in one write. While the gate stands the
    // connection is kept silent (at most 45 s at a time, under the launcher's
    // 60-second stall limit).
    std::shared_ptr<std::atomic<std::size_t>> gate;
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
    // "http(s)://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path = "") const;
    int requests(const std::string& path) const;
    int port() const;
    // The CA the TLS server's certificate chains to (empty without TLS).
    std::filesystem::path ca_file() const;
    // While a path is held, its answers send their headers and then nothing of the
    // body until it is let go (or 45 s have passed: under the launcher's 60-second
    // stall limit).
    void hold(const std::string& path);
    void let_go(const std::string& path);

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
// With `gate`, the package goes out no further than the gate lets it (see ServedFile).
// Returns the package's size.
std::size_t publish_game(ReleaseServer& server, const std::string& version, const std::string& game,
                         const std::string& target, bool slow = false, const std::string& executable = "bin/game",
                         std::shared_ptr<std::atomic<std::size_t>> gate = nullptr);

}  // namespace trovane::test
