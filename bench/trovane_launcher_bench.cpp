// Installing a 256 MiB release from a loopback release server, against
//   - the same steps done by standard tools one after the other:
//     curl -o (download), sha256sum (verify), unzip (extract), mv (activate);
//   - the write floor: the extracted files written once, durably (each file
//     and folder flushed to the disk), from memory, by one thread.
// Two packages: eight 32 MiB files of noise (about as large zipped as
// unzipped), and a compressible one of text files and image-like assets.
// The three times are reported as counters, with the two ratios.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "release_server.hpp"
#include "test_support.hpp"
#include "updater/install.hpp"
#include "updater/install_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t MIB = 1u << 20;

class NullSink : public trovane::LauncherSink {
public:
    void set_status(trovane::LauncherStatus) override {}
    void set_installed_version(std::optional<std::string>) override {}
    void request_quit() override {}
};

struct Xorshift {
    std::uint64_t x;
    explicit Xorshift(std::uint64_t seed) : x(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
};

std::string noise(std::size_t size, std::uint64_t seed) {
    std::string out(size, '\0');
    Xorshift r(seed);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t v = r.next();
        for (int b = 0; b < 8; ++b) out[i + b] = static_cast<char>(v >> (8 * b));
    }
    return out;
}

// Prose-like text: words of a small vocabulary, lines of about 70 characters.
std::string text_file(std::size_t size, std::uint64_t seed) {
    static const char* const WORDS[] = {
        "the",    "launcher", "game",  "level",  "player", "score",    "window",  "sound",  "config",
        "value",  "texture",  "model", "shader", "quest",  "dialogue", "village", "forest", "river",
        "castle", "bridge",   "sword", "shield", "potion", "merchant", "gold",    "north",  "south",
        "east",   "west",     "night", "day",    "rain",   "snow",     "and",     "of",     "to",
        "a",      "in",       "is",    "it",     "with",   "for",      "on",      "that",   "by"};
    constexpr std::size_t WORD_COUNT = sizeof WORDS / sizeof WORDS[0];
    std::string out;
    out.reserve(size + 16);
    Xorshift r(seed);
    std::size_t line = 0;
    while (out.size() < size) {
        std::uint64_t v = r.next();
        const char* word = WORDS[v % WORD_COUNT];
        out += word;
        line += std::char_traits<char>::length(word) + 1;
        if (line > 70) {
            out += (v >> 32) % 7 == 0 ? ".\n" : "\n";
            line = 0;
        } else {
            out += (v >> 40) % 11 == 0 ? ", " : " ";
        }
    }
    out.resize(size);
    return out;
}

// An uncompressed RGBA image of smooth gradients with a little grain.
std::string asset_file(std::size_t size, std::uint64_t seed) {
    std::string out(size, '\0');
    Xorshift r(seed);
    constexpr std::size_t WIDTH = 1024;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::size_t px = i / 4;
        std::size_t x = px % WIDTH;
        std::size_t y = px / WIDTH;
        std::uint64_t grain = (px % 16 == 0) ? r.next() & 3 : 0;
        out[i] = static_cast<char>((x / 4 + seed * 13) & 0xFF);
        out[i + 1] = static_cast<char>((y / 4 + grain) & 0xFF);
        out[i + 2] = static_cast<char>(((x + y) / 8) & 0xFF);
        out[i + 3] = static_cast<char>(0xFF);
    }
    return out;
}

struct Package {
    trovane::test::TempDir folder;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::string zip;
    trovane::Artifact artifact;
};

// TROVANE_BENCH_SMOKE set (the test command's run that only sees the benchmarks
// run): packages a sixteenth of the size.
std::size_t package_divisor() { return std::getenv("TROVANE_BENCH_SMOKE") ? 16 : 1; }

std::unique_ptr<Package> make_package(bool compressible) {
    auto p = std::make_unique<Package>();
    const std::size_t divisor = package_divisor();
    if (compressible) {
        // 128 MiB of text in 2048 files of 64 KiB, 128 MiB of assets in 64 files of 2 MiB.
        p->files.emplace_back("bin/game", noise(4 * MIB, 99));
        for (std::size_t i = 0; i < 2048 / divisor; ++i) {
            p->files.emplace_back("text/" + std::to_string(i / 64) + "/page" + std::to_string(i) + ".txt",
                                  text_file(64 << 10, i));
        }
        for (std::size_t i = 0; i < 62 / divisor; ++i) {
            p->files.emplace_back("assets/image" + std::to_string(i) + ".rgba", asset_file(2 * MIB, i));
        }
    } else {
        for (std::size_t i = 0; i < 8; ++i) {
            p->files.emplace_back(i == 0 ? "bin/game" : "data/pack" + std::to_string(i) + ".bin", noise(32 * MIB / divisor, i));
        }
    }
    const fs::path zip_path = p->folder / "package.zip";
    int error = 0;
    zip_t* archive = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("cannot create the package");
    for (const auto& [name, content] : p->files) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
        if (index < 0) throw std::runtime_error("cannot add " + name);
        // The noise is stored as deflate would leave it; the rest at the usual level.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, compressible ? 6 : 1);
    }
    if (zip_close(archive) != 0) throw std::runtime_error("cannot write the package");
    p->zip = trovane::test::read_file(zip_path);
    fs::remove(zip_path);
    p->artifact.url = "game.zip";
    p->artifact.size = p->zip.size();
    p->artifact.archive_sha256 = trovane::test::sha256_hex(p->zip);
    p->artifact.executable = "bin/game";
    p->artifact.executable_sha256 = trovane::test::sha256_hex(p->files.front().second);
    return p;
}

const Package& package(bool compressible) {
    static std::unique_ptr<Package> built[2];
    auto& slot = built[compressible ? 1 : 0];
    if (!slot) slot = make_package(compressible);
    return *slot;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void sync_path(const fs::path& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot flush " + path.string());
    ::close(fd);
}

// The extracted files written once from memory, then each file and folder
// flushed to the disk (the writing of each file started as soon as it is
// written), and the folder renamed into place durably.
double write_floor(const Package& pkg, const fs::path& work) {
    const fs::path staging = work / "floor" / "staging";
    auto start = Clock::now();
    std::set<fs::path> folders{staging};
    std::vector<fs::path> files;
    for (const auto& [name, content] : pkg.files) {
        fs::path out = staging / name;
        for (fs::path f = out.parent_path(); folders.insert(f).second; f = f.parent_path()) fs::create_directories(f);
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + out.string());
        for (std::size_t done = 0; done < content.size();) {
            ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n <= 0) throw std::runtime_error("cannot write " + out.string());
            done += static_cast<std::size_t>(n);
        }
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(fd);
        files.push_back(std::move(out));
    }
    for (const fs::path& f : files) sync_path(f, O_RDONLY);
    for (const fs::path& f : folders) sync_path(f, O_RDONLY | O_DIRECTORY);
    fs::rename(staging, work / "floor" / "1.0.0");
    sync_path(work / "floor", O_RDONLY | O_DIRECTORY);
    return seconds_since(start);
}

void BM_InstallPackage(benchmark::State& state) {
    const Package& pkg = package(state.range(0) != 0);
    trovane::test::ReleaseServer server;
    server.put("/releases/game.zip", pkg.zip);
    const std::string url = server.url("/releases/game.zip");
    NullSink sink;
    double launcher_total = 0;
    double tools_total = 0;
    double floor_total = 0;

    for (auto _ : state) {
        trovane::test::TempDir work;
        trovane::LauncherConfig config;
        config.release_url = server.url("/releases");
        config.install_dir = work / "install";
        auto paths = trovane::installed_executable_path(config.install_dir, "1.0.0", pkg.artifact.executable);

        ::sync();  // nothing of an earlier step left to write back
        auto start = Clock::now();
        auto status = trovane::install_release(sink, config, "1.0.0", pkg.artifact, paths.value());
        double launcher = seconds_since(start);
        if (!status.ok()) {
            state.SkipWithError(status.error().c_str());
            return;
        }

        const std::string dir = trovane::test::path_to_string(work / "tools");
        fs::create_directories(work / "tools");
        ::sync();
        start = Clock::now();
        run("curl -s -f -o '" + dir + "/package.zip' '" + url + "'");
        run("sha256sum '" + dir + "/package.zip' > /dev/null");
        run("unzip -q '" + dir + "/package.zip' -d '" + dir + "/staging'");
        run("mv '" + dir + "/staging' '" + dir + "/1.0.0'");
        double tools = seconds_since(start);

        ::sync();
        double floor = write_floor(pkg, work.path());

        state.SetIterationTime(launcher);
        launcher_total += launcher;
        tools_total += tools;
        floor_total += floor;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["launcher_s"] = launcher_total / n;
    state.counters["tools_s"] = tools_total / n;
    state.counters["floor_s"] = floor_total / n;
    state.counters["launcher_vs_tools"] = launcher_total / tools_total;
    state.counters["launcher_vs_floor"] = launcher_total / floor_total;
    state.counters["package_MiB"] = static_cast<double>(pkg.zip.size()) / MIB;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(pkg.zip.size()));
}
BENCHMARK(BM_InstallPackage)
    ->ArgName("compressible")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
