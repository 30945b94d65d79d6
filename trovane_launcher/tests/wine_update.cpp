// The update table of the Windows build, run under Wine by the test command
// against release folders served from the Linux side (wine_release_server.cpp)
// over HTTP and HTTPS on localhost. Skipped when no server is announced.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "common/config.hpp"
#include "test_support.hpp"
#include "updater/check.hpp"
#include "updater/records.hpp"
#include "wine_update_cases.hpp"

namespace trovane {
namespace {

namespace fs = std::filesystem;

// Runs the launcher's update against the announced servers and checks both the status and what is
// left on disk. The ports come from the ready file as a map, which stays empty when no file is
// named, and the tests then skip. Each case gets a fresh install folder, so no result depends on
// the case before it. The case tables are shared with the server program, so a new case needs a
// folder there as well.
std::map<std::string, std::string> server_settings() {
    std::map<std::string, std::string> out;
    const char* file = std::getenv("TROVANE_WINE_SERVER_FILE");
    if (!file) return out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        // Splits at the first "=" only, so a CA path that contains one stays whole.
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

class WineUpdate : public ::testing::TestWithParam<const char*> {};

TEST_P(WineUpdate, TheTableAgainstTheLinuxSideServer) {
    auto settings = server_settings();
    if (!settings.count("http") || !settings.count("https")) GTEST_SKIP() << "no release server announced";
    // The parameter is both the URL's scheme and the key of the port in the settings.
    const std::string scheme = GetParam();
    const std::string origin = scheme + "://localhost:" + settings[scheme];

    for (const auto& c : test::WINE_UPDATE_CASES) {
        SCOPED_TRACE(scheme + " " + c.folder);
        test::TempDir dir;
        LauncherConfig config;
        config.release_url = origin + "/" + c.folder;
        config.install_dir = dir / "install";
        config.target = ARTIFACT_TARGET;
        UpdateOptions options;
        // The stalled download has to wait out this limit, so it gets one second; the other cases
        // get ten, so that a slow machine does not fail them.
        options.http.stall_timeout = std::chrono::seconds(std::string(c.folder) == "stall" ? 1 : 10);
        // Above the 47 bytes the package declares and below the 100000 it inflates to, so the
        // limit is met during extraction and not from the declared sizes.
        if (std::string(c.folder) == "inflates-past-declared") options.limits.extracted_size = 1000;
        test::RecordingSink sink;
        Status status = check_and_update(sink, config, options);

        if (c.expect == test::WineExpect::Installs) {
            // An ASSERT that fails leaves the whole test, so the cases after this one are not run;
            // an EXPECT lets them go on.
            ASSERT_TRUE(status.ok()) << status.error();
            EXPECT_EQ(test::read_file(config.install_dir / "versions" / "1.0.0" / "bin" / "game.exe"),
                      test::WINE_GAME_BYTES + "1.0.0");
            EXPECT_EQ(read_installed_version(config.install_dir), std::string("1.0.0"));
            // Again: up to date, nothing downloaded.
            test::RecordingSink again;
            ASSERT_TRUE(check_and_update(again, config, options).ok());
            // A single status, Ready, shows that no download or install was reported on the way.
            ASSERT_EQ(again.statuses.size(), 1u);
            ASSERT_TRUE(std::holds_alternative<Ready>(again.statuses[0]));
            EXPECT_FALSE(std::get<Ready>(again.statuses[0]).installed_now);
            continue;
        }
        ASSERT_FALSE(status.ok());
        // Finding the message at position 0 is a test for a prefix: the table gives only the start
        // where the rest varies, as with sizes or a URL.
        EXPECT_EQ(status.error().rfind(c.message, 0), 0u) << status.error();
        // A failed update leaves no version behind.
        EXPECT_FALSE(fs::exists(config.install_dir / "current.json"));
        EXPECT_FALSE(fs::exists(config.install_dir / "versions" / "1.0.0"));
    }
}

TEST(WineUpdateTrust, AServerTheStoreDoesNotTrustIsRefused) {
    auto settings = server_settings();
    if (!settings.count("untrusted")) GTEST_SKIP() << "no release server announced";
    test::TempDir dir;
    LauncherConfig config;
    config.release_url = "https://localhost:" + settings["untrusted"] + "/fresh";
    config.install_dir = dir / "install";
    config.target = ARTIFACT_TARGET;
    test::RecordingSink sink;
    Status status = check_and_update(sink, config);
    ASSERT_FALSE(status.ok());
    // The message names the manifest's URL, so the failure came at the first request, before any
    // package was asked for.
    EXPECT_EQ(status.error().rfind("Could not check for updates at " + config.release_url + "/manifest.json: ", 0), 0u)
        << status.error();
    // Refused in the TLS handshake, not by anything the server answered.
    EXPECT_EQ(status.error().find("HTTP status"), std::string::npos) << status.error();
    EXPECT_FALSE(fs::exists(config.install_dir / "current.json"));
}

// Redirects to the other scheme's server: WinHTTP follows them, except from https
// to http, which it refuses with its own error (not a success with the redirect's
// body, nor the stall time-out's failure), and nothing is installed.
TEST(WineUpdateRedirects, FollowedUnlessFromHttpsToHttp) {
    auto settings = server_settings();
    if (!settings.count("http") || !settings.count("https")) GTEST_SKIP() << "no release server announced";
    for (const std::string scheme : {"http", "https"}) {
        for (const auto& c : test::WINE_REDIRECT_CASES) {
            SCOPED_TRACE(scheme + " " + c.folder);
            test::TempDir dir;
            LauncherConfig config;
            config.release_url = scheme + "://localhost:" + settings[scheme] + "/" + c.folder;
            config.install_dir = dir / "install";
            config.target = ARTIFACT_TARGET;
            test::RecordingSink sink;
            Status status = check_and_update(sink, config);

            const std::string to = c.to_scheme;
            // Of the eight pairs of scheme and case two are refused, "manifest-to-http" and
            // "package-to-http" asked over https. The other six must install, including those that
            // redirect within one scheme.
            if (!(scheme == "https" && to == "http")) {
                ASSERT_TRUE(status.ok()) << status.error();
                EXPECT_EQ(read_installed_version(config.install_dir), std::string("1.0.0"));
                continue;
            }
            // The error names the URL first asked for, not the redirect's target.
            const std::string asked = config.release_url + (c.package ? "/packages/game-1.0.0.zip" : "/manifest.json");
            ASSERT_FALSE(status.ok());
            // ERROR_WINHTTP_REDIRECT_FAILED, in the words of the system's WinHTTP.
            const std::string start =
                (c.package ? "Could not download " : "Could not check for updates at ") + asked + ": ";
            EXPECT_EQ(status.error().rfind(start, 0), 0u) << status.error();
            EXPECT_TRUE(status.error().ends_with(" (error 12156)")) << status.error();
            EXPECT_FALSE(fs::exists(config.install_dir / "current.json"));
            // In the package case the manifest has already been accepted, so this also shows that
            // a refused download leaves no version folder.
            EXPECT_FALSE(fs::exists(config.install_dir / "versions" / "1.0.0"));
        }
    }
}

// Names the runs by scheme, ending in /http and /https instead of /0 and /1. Such names may hold
// only letters, digits and underscores, so a new parameter must keep to these.
INSTANTIATE_TEST_SUITE_P(Schemes, WineUpdate, ::testing::Values("http", "https"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace trovane
