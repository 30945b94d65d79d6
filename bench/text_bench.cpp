// Layout of 1 MB of mixed-script text (Latin, Hebrew, Arabic, Greek, symbols, emoji) at a
// fixed width: build (bidi, fonts, shaping) plus line breaking and alignment.
#include <text/layout.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

namespace {

text::Blob read_blob(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text::Blob::from_vector(std::move(bytes));
}

// Repeats the pieces in order until the text has at least the requested number of bytes. Whole
// pieces are appended, so the result may run over but never ends inside a multi-byte character: in
// UTF-8, asking for 60 gives 50 + 18 = 68. Only the last piece ends in a newline, so a line ends
// once every six pieces.
std::string mixed_text(std::size_t bytes) {
    const char* pieces[] = {
        "The launcher keeps every installation up to date. ",
        "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD ",
        "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 ",
        "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \u2304 ",
        "caf\u00E9 na\u00EFve \U0001F600 \U0001F44D\U0001F3FD office fi ",
        "1234567890, (quoted) \"text\" \u2014 more words.\n",
    };
    std::string out;
    std::size_t i = 0;
    while (out.size() < bytes) out += pieces[i++ % std::size(pieces)];
    return out;
}

void BM_LayoutMixedScript(benchmark::State& state) {
    text::FontContext fc;
    fc.collection.register_fonts(read_blob(std::string(TROVANE_FONT_DIR) + "/Outfit_400Regular.ttf"));
    text::LayoutContext lcx;
    text::TextStyle style;
    style.font_families = {std::string("Outfit"), text::GenericFamily::SansSerif};
    style.font_size = 16.0f;
    const std::string input = mixed_text(std::size_t(state.range(0)));
    {
        // Warm up: system font files are read and fallback fonts found once per font context.
        text::TreeBuilder warm(lcx, fc, 1.0f, style);
        // 4096 bytes go through all six pieces about twenty times, so each script in the timed
        // text has been met before timing starts.
        warm.push_text(mixed_text(4096));
        text::Layout layout;
        warm.build_into(layout);
    }
    std::size_t lines = 0;
    for (auto _ : state) {
        // The builder and layout are new in each pass, while the two contexts are shared with the
        // warm-up.
        text::TreeBuilder builder(lcx, fc, 1.0f, style);
        builder.push_text(input);
        text::Layout layout;
        builder.build_into(layout);
        layout.break_all_lines(600.0f);
        layout.align(600.0f, text::Alignment::Justified);
        lines = layout.lines().size();
        benchmark::DoNotOptimize(layout.height());
    }
    // Uses the real input size, which may exceed the requested one by part of a piece.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
    state.counters["MB/s"] = benchmark::Counter(double(input.size()) / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["lines"] = double(lines);
}

// Builds the layout once, outside the loop, so only line breaking and alignment are timed. It
// registers no font and keeps the default style, so its figures are not for the same setup as
// BM_LayoutMixedScript.
void BM_RebreakMixedScript(benchmark::State& state) {
    text::FontContext fc;
    text::LayoutContext lcx;
    text::TextStyle style;
    const std::string input = mixed_text(std::size_t(state.range(0)));
    text::TreeBuilder builder(lcx, fc, 1.0f, style);
    builder.push_text(input);
    text::Layout layout;
    builder.build_into(layout);
    float width = 600.0f;
    for (auto _ : state) {
        layout.break_all_lines(width);
        layout.align(width, text::Alignment::Start);
        // Alternating between 600 and 601 gives each pass a different width from the one before,
        // so no pass repeats a break just made. Both values are exact as floats, so the equality
        // test is reliable.
        width = width == 600.0f ? 601.0f : 600.0f;
        benchmark::DoNotOptimize(layout.height());
    }
    state.counters["MB/s"] = benchmark::Counter(double(input.size()) / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_LayoutMixedScript)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebreakMixedScript)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
