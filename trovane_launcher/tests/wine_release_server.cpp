// Serves the release folders of the Windows build's update table (see
// wine_update_cases.hpp) over HTTP and HTTPS on the loopback interface, until
// SIGTERM or SIGINT, and once more over HTTPS with a certificate from a CA the
// client never trusts. Writes "http=PORT", "https=PORT", "untrusted=PORT" and "ca=PEM PATH" lines
// to the file named by its one argument once it is ready.

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <iostream>
#include <string>

#include "common/config.hpp"
#include "release_server.hpp"
#include "wine_update_cases.hpp"

namespace {

using trovane::test::ReleaseServer;
using trovane::test::ServedFile;
using trovane::test::ZipBuilder;

// Builds zip packages and JSON manifests in memory and serves them on three servers, one folder
// for each case. The update table's folders mostly vary one good release in a single point, so
// that a client fails at the check under test and not at an earlier one. The main function blocks
// the stop signals, starts the servers, publishes the folders and only then writes the ready file,
// so a client that sees the file can rely on the folders being there.
const std::string TARGET = "x86_64-pc-windows-msvc";

struct Package {
    std::string zip;
    std::string manifest;
};

// Writes the size and digests as given instead of taking them from the package, so a case can make
// one of them wrong; an empty size becomes null. Strings go in unescaped, so a path with a quote
// or backslash would break the JSON.
std::string manifest_json(const std::string& zip, const std::string& executable_digest,
                          std::optional<std::uint64_t> size, const std::string& archive_digest,
                          const std::string& executable = "bin/game.exe") {
    std::string artifact = "{\"url\":\"packages/game-1.0.0.zip\",\"size\":" +
                           (size ? std::to_string(*size) : std::string("null")) + ",\"archive_sha256\":\"" +
                           archive_digest + "\",\"executable\":\"" + executable + "\",\"executable_sha256\":\"" +
                           executable_digest + "\",\"app_bundle\":null}";
    (void)zip;
    return "{\"schema_version\":1,\"version\":\"1.0.0\",\"artifacts\":{\"" + TARGET + "\":" + artifact + "}}";
}

// The update test compares the installed bin/game.exe with these same bytes, so the two must
// change together.
std::string game() { return trovane::test::WINE_GAME_BYTES + "1.0.0"; }

// The usual package with whatever `extra` adds before the game.
std::string package(const std::function<void(ZipBuilder&)>& extra = nullptr) {
    ZipBuilder z;
    if (extra) extra(z);
    z.directory("bin/");
    z.file("bin/game.exe", game());
    z.file("data/readme.txt", "hello 1.0.0");
    return z.build();
}

void publish(ReleaseServer& server, const std::string& folder, const std::string& zip, ServedFile package_file = {},
             std::optional<std::string> manifest = std::nullopt) {
    using trovane::test::sha256_hex;
    // The default manifest is worked out from the zip passed in, so a package with a bad entry
    // still has the right size and digest and is refused for the entry itself.
    if (!manifest) manifest = manifest_json(zip, sha256_hex(game()), zip.size(), sha256_hex(zip));
    server.put("/" + folder + "/manifest.json", *manifest);
    // Only the delivery settings of the caller's file count; its body is replaced here.
    package_file.body = zip;
    server.put("/" + folder + "/packages/game-1.0.0.zip", std::move(package_file));
}

// The folder names must match those in WINE_UPDATE_CASES, from which the test builds its URLs. The
// table's "missing" case has no folder here, so its manifest request finds nothing.
void publish_all(ReleaseServer& server) {
    using trovane::test::sha256_hex;
    const std::string zip = package();
    publish(server, "fresh", zip);
    {
        ServedFile cut;
        // The manifest still declares the full size and digest; only the delivery stops halfway.
        cut.cut_after = zip.size() / 2;
        publish(server, "truncated", zip, cut);
    }
    // One byte more than the true length, with both digests right, so only the size can be at
    // fault.
    publish(server, "size-mismatch", zip, {}, manifest_json(zip, sha256_hex(game()), zip.size() + 1, sha256_hex(zip)));
    {
        // No Content-Length, and more bytes than the manifest declares.
        ServedFile chunked;
        chunked.chunked = true;
        publish(server, "beyond-declared-size", zip, chunked,
                manifest_json(zip, sha256_hex(game()), zip.size() - 100, sha256_hex(zip)));
    }
    // The digest of other bytes is well formed, so the manifest is still accepted and the
    // comparison is what fails.
    publish(server, "package-digest", zip, {}, manifest_json(zip, sha256_hex(game()), zip.size(), sha256_hex("x")));
    publish(server, "executable-digest", zip, {}, manifest_json(zip, sha256_hex("x"), zip.size(), sha256_hex(zip)));
    // Trailing spaces keep the JSON valid, so only its length is wrong: 256 KiB of padding on top
    // of the manifest's own text.
    publish(server, "oversized-manifest", zip, {}, manifest_json(zip, sha256_hex(game()), zip.size(), sha256_hex(zip)) +
                                                       std::string(262144, ' '));
    publish(server, "field-error", zip, {}, "{\"schema_version\":1,\"artifacts\":{}}");
    // The table expects a device name to be refused in a subfolder, with an extension and in lower
    // case as well, as in data/NUL.txt and data/lpt0.txt. The bytes C2 B9 are a superscript one in
    // UTF-8.
    const std::pair<const char*, const char*> unsafe[] = {
        {"unsafe-con", "CON"}, {"unsafe-nul-txt", "data/NUL.txt"}, {"unsafe-stream", "a:stream"},
        {"unsafe-trailing-dot", "data/evil."}, {"unsafe-parent", "../evil"}, {"unsafe-conin", "CONIN$"},
        {"unsafe-lpt0", "data/lpt0.txt"}, {"unsafe-superscript-com", "COM\xC2\xB9"}};
    for (const auto& [folder, name] : unsafe) {
        std::string entry = name;
        publish(server, folder, package([entry](ZipBuilder& z) { z.file(entry, "x"); }));
    }
    {
        // A name flagged as UTF-8 that is not: "data/\xC3\xA9.txt" with its two
        // bytes replaced in both headers.
        std::string zip_bytes = package([](ZipBuilder& z) { z.file("data/\xC3\xA9.txt", "x"); });
        // Both names are 11 bytes long, so the lengths and offsets in the zip's headers stay
        // right. The loop ends because the new name does not contain the old one.
        const std::string from = "data/\xC3\xA9.txt", to = "data/\xFF\xFE.txt";
        for (std::size_t at; (at = zip_bytes.find(from)) != std::string::npos;) zip_bytes.replace(at, from.size(), to);
        publish(server, "unsafe-not-utf8", zip_bytes);
    }
    publish(server, "executable-drive", zip, {},
            manifest_json(zip, sha256_hex(game()), zip.size(), sha256_hex(zip), "bin/D:tools/game.exe"));
    publish(server, "executable-stream", zip, {},
            manifest_json(zip, sha256_hex(game()), zip.size(), sha256_hex(zip), "bin/game.exe:payload"));
    publish(server, "too-many-entries", package([](ZipBuilder& z) {
                for (int i = 0; i < 20001; ++i) z.file("many/" + std::to_string(i), "", {false, std::nullopt, false});
            }));
    // The entry claims 10 bytes but inflates to 100000. With the game's 26 and the readme's 11 the
    // declared total is 47, under the 1000 the test allows for this folder, so only counting the
    // bytes as they inflate can catch it.
    publish(server, "inflates-past-declared",
            trovane::test::patch_declared_size(
                package([](ZipBuilder& z) { z.file("bomb", std::string(100000, '\0')); }), "bomb", 10));
    {
        ServedFile stalled;
        stalled.cut_after = zip.size() / 2;
        stalled.stall = true;
        publish(server, "stall", zip, stalled);
    }
}

// The redirect folders (WINE_REDIRECT_CASES) on both servers, to the release's
// manifest or package under /moved/ on the server of the case's scheme.
void publish_redirects(ReleaseServer& http, ReleaseServer& https) {
    using trovane::test::sha256_hex;
    const std::string zip = package();
    const std::string manifest = manifest_json(zip, sha256_hex(game()), zip.size(), sha256_hex(zip));
    for (ReleaseServer* server : {&http, &https}) {
        server->put("/moved/manifest.json", manifest);
        server->put("/moved/game-1.0.0.zip", zip);
    }
    for (ReleaseServer* server : {&http, &https}) {
        for (const auto& c : trovane::test::WINE_REDIRECT_CASES) {
            // Chosen by the case's scheme, not by the server being filled: "manifest-to-http" on
            // the HTTP server redirects to that same server, and on the HTTPS server to the other
            // one.
            const ReleaseServer& to = std::string(c.to_scheme) == "https" ? https : http;
            ServedFile moved;
            moved.redirect_to = std::string(c.to_scheme) + "://localhost:" + std::to_string(to.port()) +
                                (c.package ? "/moved/game-1.0.0.zip" : "/moved/manifest.json");
            const std::string folder = std::string("/") + c.folder;
            if (c.package) {
                server->put(folder + "/manifest.json", manifest);
                server->put(folder + "/packages/game-1.0.0.zip", moved);
            } else {
                server->put(folder + "/manifest.json", moved);
                // The manifest names its package by a relative path and /moved/ has no packages
                // folder, so the package must be here, in the folder first asked, even when the
                // manifest came through a redirect.
                server->put(folder + "/packages/game-1.0.0.zip", zip);
            }
        }
    }
}

// The 256 MiB release of the install benchmark: 8 stored files of 32 MiB of
// incompressible bytes.
void publish_big(ReleaseServer& server) {
    ZipBuilder z;
    // A fixed seed gives the same bytes on every run, so timings compare like with like.
    std::mt19937_64 rng(256);
    std::string first;
    for (int i = 0; i < 8; ++i) {
        std::string data(32u << 20, '\0');
        for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
            std::uint64_t v = rng();
            std::memcpy(data.data() + at, &v, 8);
        }
        // The manifest names data0 as the executable, so its bytes are kept for the digest.
        if (i == 0) first = data;
        z.file("data" + std::to_string(i), data, {false, std::nullopt, false});
    }
    std::string zip = z.build();
    using trovane::test::sha256_hex;
    std::string artifact = "{\"url\":\"packages/big.zip\",\"size\":" + std::to_string(zip.size()) +
                           ",\"archive_sha256\":\"" + sha256_hex(zip) + "\",\"executable\":\"data0\"," +
                           "\"executable_sha256\":\"" + sha256_hex(first) + "\",\"app_bundle\":null}";
    server.put("/big/manifest.json",
               "{\"schema_version\":1,\"version\":\"1.0.0\",\"artifacts\":{\"" + TARGET + "\":" + artifact + "}}");
    // Moved last, after the size and digest have been read from it.
    server.put("/big/packages/big.zip", std::move(zip));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: launcher_wine_release_server READY_FILE\n";
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Threads inherit this mask. One that left the signals unblocked could take SIGTERM's default
    // action, ending the process before sigwait returns.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the server threads start

    ReleaseServer http(false);
    ReleaseServer https(true);
    ReleaseServer untrusted(true);  // its CA is never added to the prefix's store
    publish_all(http);
    publish_all(https);
    // The same releases as on the other servers, so a refusal here can come only from the
    // certificate.
    publish_all(untrusted);
    publish_redirects(http, https);
    // The install benchmark's release, only when asked for (it takes 256 MiB).
    if (std::getenv("TROVANE_WINE_BIG_RELEASE")) publish_big(http);
    {
        // Written under another name, closed and then renamed, so a client waiting for the file
        // never reads half of it.
        std::string ready = std::string(argv[1]) + ".part";
        std::ofstream out(ready);
        out << "http=" << http.port() << "\nhttps=" << https.port() << "\nuntrusted=" << untrusted.port()
            << "\nca=" << https.ca_file().string() << "\n";
        out.close();
        std::rename(ready.c_str(), argv[1]);
    }
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    return 0;
}
