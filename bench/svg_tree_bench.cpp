// Converting a sheet of 50 icons (gradients, clip paths, arcs, strokes, text) as a fetched
// SVG image is converted: the shared system font database, default options.
#include <svg_tree/resource.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::vector<std::uint8_t> icons() {
    std::string dir = BENCH_DATA_DIR;
    std::string cmd = "bash " + std::string(BENCH_SCRIPT_DIR) + "/make_decode_inputs.sh " + dir + " " + TROVANE_FONT_DIR;
    if (std::system(cmd.c_str()) != 0) std::abort();
    std::ifstream in(dir + "/icons.svg", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void parse_icon_sheet(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = icons();
    (void)svg_tree::svg_font_database();  // scanned once per process, not per parse
    for (auto _ : state) {
        svg_tree::ParseResult r = svg_tree::parse_svg_resource(bytes);
        if (!r.ok()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(parse_icon_sheet)->Unit(benchmark::kMillisecond);

}  // namespace
