// Installing a 256 MiB package from a loopback release server, against the
// same steps done by standard tools one after the other:
//   curl -o (download), sha256sum (verify), unzip (extract), mv (activate).
// Both times are reported as counters; the launcher should not be slower.

#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "release_server.hpp"
#include "test_support.hpp"
#include "updater/install.hpp"
#include "updater/install_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t FILE_COUNT = 8;
constexpr std::size_t FILE_SIZE = 32u << 20;  // 8 x 32 MiB of incompressible data

class NullSink : public trovane::LauncherSink {
public:
    void set_status(trovane::LauncherStatus) override {}
    void set_installed_version(std::optional<std::string>) override {}
    void request_quit() override {}
};

// Pseudo-random bytes (xorshift), so that the package is about as large as its content.
void write_noise(const fs::path& path, std::size_t size, std::uint64_t seed) {
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t written = 0; written < size; written += block.size() * 8) {
        for (auto& v : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = x;
        }
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
}

struct Package {
    trovane::test::TempDir folder;
    std::string zip;
    trovane::Artifact artifact;
};

const Package& package() {
    static const std::unique_ptr<Package> built = [] {
        auto p = std::make_unique<Package>();
        const fs::path zip_path = p->folder / "package.zip";
        int error = 0;
        zip_t* archive = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive) throw std::runtime_error("cannot create the package");
        for (std::size_t i = 0; i < FILE_COUNT; ++i) {
            fs::path data = p->folder / ("data" + std::to_string(i));
            write_noise(data, FILE_SIZE, i);
            zip_source_t* source = zip_source_file(archive, data.c_str(), 0, -1);
            std::string name = i == 0 ? "bin/game" : "data/pack" + std::to_string(i) + ".bin";
            zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
        }
        if (zip_close(archive) != 0) throw std::runtime_error("cannot write the package");
        p->zip = trovane::test::read_file(zip_path);
        p->artifact.url = "game.zip";
        p->artifact.size = p->zip.size();
        p->artifact.archive_sha256 = trovane::test::sha256_hex(p->zip);
        p->artifact.executable = "bin/game";
        p->artifact.executable_sha256 = trovane::test::sha256_hex(trovane::test::read_file(p->folder / "data0"));
        for (std::size_t i = 0; i < FILE_COUNT; ++i) fs::remove(p->folder / ("data" + std::to_string(i)));
        fs::remove(zip_path);
        return p;
    }();
    return *built;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void BM_InstallPackage(benchmark::State& state) {
    const Package& pkg = package();
    trovane::test::ReleaseServer server;
    server.put("/releases/game.zip", pkg.zip);
    const std::string url = server.url("/releases/game.zip");
    NullSink sink;
    double launcher_total = 0;
    double tools_total = 0;

    for (auto _ : state) {
        trovane::test::TempDir work;
        trovane::LauncherConfig config;
        config.release_url = server.url("/releases");
        config.install_dir = work / "install";
        auto paths = trovane::installed_executable_path(config.install_dir, "1.0.0", pkg.artifact.executable);

        auto start = Clock::now();
        auto status = trovane::install_release(sink, config, "1.0.0", pkg.artifact, paths.value());
        double launcher = seconds_since(start);
        if (!status.ok()) {
            state.SkipWithError(status.error().c_str());
            return;
        }

        const std::string dir = trovane::test::path_to_string(work / "tools");
        fs::create_directories(work / "tools");
        start = Clock::now();
        run("curl -s -f -o '" + dir + "/package.zip' '" + url + "'");
        run("sha256sum '" + dir + "/package.zip' > /dev/null");
        run("unzip -q '" + dir + "/package.zip' -d '" + dir + "/staging'");
        run("mv '" + dir + "/staging' '" + dir + "/1.0.0'");
        double tools = seconds_since(start);

        state.SetIterationTime(launcher);
        launcher_total += launcher;
        tools_total += tools;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["launcher_s"] = launcher_total / n;
    state.counters["tools_s"] = tools_total / n;
    state.counters["launcher_vs_tools"] = launcher_total / tools_total;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(pkg.zip.size()));
}
BENCHMARK(BM_InstallPackage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
