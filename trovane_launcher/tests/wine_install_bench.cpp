// Times the launcher's install of the 256 MiB release that the Linux-side
// server publishes under "/big" (TROVANE_WINE_BIG_RELEASE=1), for the Windows
// build under Wine: three fresh installs, the mean printed. The same work on
// Linux is bench/trovane_launcher_bench.cpp.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/config.hpp"
#include "test_support.hpp"
#include "updater/check.hpp"

int main() {
    const char* file = std::getenv("TROVANE_WINE_SERVER_FILE");
    if (!file) {
        std::fprintf(stderr, "TROVANE_WINE_SERVER_FILE is not set\n");
        return 2;
    }
    std::ifstream in(file);
    std::string line;
    std::string port;
    while (std::getline(in, line)) {
        if (line.rfind("http=", 0) == 0) port = line.substr(5);
    }
    constexpr int RUNS = 3;
    double total = 0;
    for (int i = 0; i < RUNS; ++i) {
        trovane::test::TempDir dir;
        trovane::LauncherConfig config;
        config.release_url = "http://localhost:" + port + "/big";
        config.install_dir = dir / "install";
        config.target = trovane::ARTIFACT_TARGET;
        trovane::test::RecordingSink sink;
        auto start = std::chrono::steady_clock::now();
        auto status = trovane::check_and_update(sink, config);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!status.ok()) {
            std::fprintf(stderr, "install failed: %s\n", status.error().c_str());
            return 1;
        }
        total += seconds;
    }
    double mean = total / RUNS;
    std::printf("install of the 256 MiB release: %.3f s (%.1f MiB/s), mean of %d\n", mean, 256.0 / mean, RUNS);
    return 0;
}
