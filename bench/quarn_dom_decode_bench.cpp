// Decoding as the image handler does (content sniffing, RGBA out) of a 1920x1080
// picture in three formats, and WOFF2 decompression of Outfit. Inputs come from
// make_decode_inputs.sh; compare_decoders.sh runs the system tools on the same files.
#include "net/decode/font_decode.h"
#include "net/decode/image_decode.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::vector<std::uint8_t> input(const char* name) {
    static const std::string dir = [] {
        std::string d = BENCH_DATA_DIR;
        std::string cmd = "bash " + std::string(BENCH_SCRIPT_DIR) + "/make_decode_inputs.sh " + d + " " + TROVANE_FONT_DIR;
        if (std::system(cmd.c_str()) != 0) std::abort();
        return d;
    }();
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void decode_image(benchmark::State& state, const char* file) {
    const std::vector<std::uint8_t> bytes = input(file);
    for (auto _ : state) {
        quarn_dom::ImageDecodeResult r = quarn_dom::decode_raster(bytes);
        if (!r.ok()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK_CAPTURE(decode_image, jpeg, "picture.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_image, png, "picture.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_image, webp, "picture.webp")->Unit(benchmark::kMillisecond);

void decode_woff2_outfit(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = input("Outfit.woff2");
    for (auto _ : state) {
        quarn_dom::FontDecodeResult r = quarn_dom::decode_woff2(bytes);
        if (!r.ok()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(decode_woff2_outfit)->Unit(benchmark::kMillisecond);

}  // namespace
