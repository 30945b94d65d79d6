// Painting benchmarks: `paint_scene` of a laid-out page of 1,000 cells (each a rounded,
// bordered box with a two-digit label) into a sink that only counts, reporting operations
// and heap allocations per frame; beside it cairo draws the same 1,000 rounded rectangles,
// borders and labels (Outfit through FreeType) into an 800 x 600 image. Under a display
// (Xvfb), the view draws the same page frame after frame in a window and the figures of
// its "[quarn-draw]", "[sivo-paint]" and "[sivo-flush]" lines are reported per frame.
//
// The two are not the same work: the painter records scene operations (the GPU draws them
// later), cairo rasterises. The pair shows what the CPU side of a frame costs against a
// software renderer doing the whole frame. Allocations are counted through operator new,
// so only the painter's are reported (cairo allocates with malloc).
#include <quarn_paint/counting_sink.hpp>
#include <quarn_paint/dom_painter.hpp>
#include <quarn_shell_tarnwick/view.hpp>

#include <quarn_dom/mutator.hpp>
#include <quarn_dom/resolve.hpp>
#include <trovane_test/gl_window.hpp>

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "counting_new.hpp"

namespace {

using namespace quarn_paint;
namespace ss = skelform_sivotarn;

constexpr double PI = std::numbers::pi;
constexpr int ROWS = 40, COLUMNS = 25;  // 1,000 cells
constexpr double CELL_W = 28, CELL_H = 12, GAP = 4;

// Counts operations and does nothing else.

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string label(int i) { return std::to_string(10 + i % 90); }

// html > body > 40 rows > 25 cells, each with its label; resolved at 800 x 600.
std::unique_ptr<quarn_dom::BaseDocument> cell_page() {
    text::FontContext fc{text::CollectionOptions{false}};
    fc.collection.register_fonts(
        text::Blob::from_vector(read_file(std::string(TROVANE_FONT_DIR) + "/Outfit_400Regular.ttf")));
    quarn_dom::DocumentOptions o;
    o.font_context = text::SharedFontContext(std::move(fc));
    o.viewport = quarn_dom::ViewportInfo{800, 600, 1.0f, 1.0f, 0};
    auto doc = quarn_dom::BaseDocument::make(std::move(o));
    doc->add_user_agent_stylesheet(
        "html { font-family: Outfit; font-size: 10px; line-height: 12px; background: #f4f1ea } body { margin: 0 } "
        ".row { display: flex; height: 16px } "
        ".cell { width: 26px; height: 10px; margin-right: 4px; background: #8fb8de; border: 1px solid #1d3557; "
        "border-radius: 3px; color: #102030; text-align: center; font-size: 8px; line-height: 10px }");
    quarn_dom::DocumentMutator m(*doc);
    const auto cls = [](const char* c) { return std::vector{quarn_dom::Attribute{quarn_dom::QualName::html("class"), c}}; };
    const quarn_dom::NodeId html = m.create_element(quarn_dom::QualName::html("html"), {});
    const quarn_dom::NodeId body = m.create_element(quarn_dom::QualName::html("body"), {});
    for (int r = 0; r < ROWS; ++r) {
        const quarn_dom::NodeId row = m.create_element(quarn_dom::QualName::html("div"), cls("row"));
        for (int c = 0; c < COLUMNS; ++c) {
            const quarn_dom::NodeId cell = m.create_element(quarn_dom::QualName::html("div"), cls("cell"));
            m.append_children(cell, {m.create_text_node(label(r * COLUMNS + c))});
            m.append_children(row, {cell});
        }
        m.append_children(body, {row});
    }
    m.append_children(html, {body});
    m.append_children(0, {html});
    return doc;
}

void BM_PaintScene1000Cells(benchmark::State& state) {
    auto doc = cell_page();
    quarn_dom::resolve(*doc, 0.0);
    CountingSink sink;
    std::size_t allocations = 0;
    for (auto _ : state) {
        sink = {};
        const std::size_t before = bench_alloc::allocations();
        DomPainter painter(*doc, 1.0, 800, 600, 0, 0);
        painter.paint_scene(sink);
        allocations = bench_alloc::allocations() - before;
        benchmark::DoNotOptimize(sink);
    }
    state.counters["ops/frame"] = double(sink.total());
    state.counters["fills"] = double(sink.fills);
    state.counters["glyphs"] = double(sink.glyphs);
    state.counters["allocs/frame"] = double(allocations);
}
BENCHMARK(BM_PaintScene1000Cells)->Unit(benchmark::kMillisecond);

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
    cairo_arc(cr, x + r, y + r, r, PI, 3 * PI / 2);
    cairo_close_path(cr);
}

void BM_Cairo1000Cells(benchmark::State& state) {
    FT_Library ft = nullptr;
    FT_Init_FreeType(&ft);
    const std::string font = std::string(TROVANE_FONT_DIR) + "/Outfit_400Regular.ttf";
    FT_Face face = nullptr;
    if (FT_New_Face(ft, font.c_str(), 0, &face) != 0) {
        state.SkipWithError("cannot load Outfit");
        return;
    }
    cairo_font_face_t* cairo_face = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600);
    std::vector<std::string> labels;
    for (int i = 0; i < ROWS * COLUMNS; ++i) labels.push_back(label(i));
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0xf4 / 255.0, 0xf1 / 255.0, 0xea / 255.0);
        cairo_paint(cr);
        cairo_set_font_face(cr, cairo_face);
        cairo_set_font_size(cr, 8);
        for (int r = 0; r < ROWS; ++r) {
            for (int c = 0; c < COLUMNS; ++c) {
                const double x = c * (CELL_W + GAP), y = r * (CELL_H + GAP);
                rounded_rect(cr, x + 0.5, y + 0.5, CELL_W - 1, CELL_H - 1, 3);
                cairo_set_source_rgb(cr, 0x8f / 255.0, 0xb8 / 255.0, 0xde / 255.0);
                cairo_fill_preserve(cr);
                cairo_set_source_rgb(cr, 0x1d / 255.0, 0x35 / 255.0, 0x57 / 255.0);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
                const std::string& text = labels[std::size_t(r * COLUMNS + c)];
                cairo_text_extents_t ext;
                cairo_text_extents(cr, text.c_str(), &ext);
                cairo_set_source_rgb(cr, 0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0);
                cairo_move_to(cr, x + (CELL_W - ext.x_advance) / 2, y + 9);
                cairo_show_text(cr, text.c_str());
            }
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(cairo_face);
    FT_Done_Face(face);
    FT_Done_FreeType(ft);
}
BENCHMARK(BM_Cairo1000Cells)->Unit(benchmark::kMillisecond);

// Sums of a log line's "name=<number>" fields over the lines that start with `prefix`.
double sum_field(const std::vector<std::string>& lines, const char* prefix, const char* field, std::size_t& count) {
    double sum = 0;
    count = 0;
    const std::string key = std::string(" ") + field + "=";
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) != 0) continue;
        const std::size_t at = line.find(key);
        if (at == std::string::npos) continue;
        sum += std::strtod(line.c_str() + at + key.size(), nullptr);
        ++count;
    }
    return sum;
}

// Whole frames of the view (update, resolve, paint, GL flush) in an 800 x 600 window. The
// window layer runs once per process, so the iteration count is fixed.
void BM_ViewFrame1000Cells(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("needs a display (run under Xvfb)");
        return;
    }
    setenv("QUENDAL_QUARN_DRAW_LOG", "", 1);
    setenv("QUENDAL_SIVO_FLUSH_LOG", "", 1);
    std::fflush(stderr);
    FILE* log = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(log), 2);

    trovane_test::GlWindow window{"paint benchmark", 800, 600};
    window.resizable = true;
    trovane_test::run_gl_window(window, [&](tarnwick::GpuBackend& gpu) {
        auto [tx, rx] = quarn_shell_tarnwick::shell_event_channel();
        quarn_shell_tarnwick::QuarnView view(cell_page(), tx, rx, gpu, 800, 600);
        for (auto _ : state) {
            view.update();
            view.draw_with_ctx_at(gpu, 0, 0);
        }
        gpu.commit_frame();
        return false;
    });

    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(log);
    std::vector<std::string> lines;
    char buf[512];
    while (std::fgets(buf, sizeof buf, log)) lines.emplace_back(buf);
    std::fclose(log);
    unsetenv("QUENDAL_QUARN_DRAW_LOG");
    unsetenv("QUENDAL_SIVO_FLUSH_LOG");

    // Per frame, not per line: a frame whose vertices overflow the renderer's buffer
    // flushes more than once, and those flushes run inside whichever operation crossed
    // the limit (so they show in its step's time too).
    std::size_t frames = 0, n = 0;
    (void)sum_field(lines, "[quarn-draw]", "total", frames);
    const auto per_frame = [&](const char* prefix, const char* field) {
        const double sum = sum_field(lines, prefix, field, n);
        return frames ? sum / double(frames) : 0.0;
    };
    state.counters["resolve_ms"] = per_frame("[quarn-draw]", "resolve");
    state.counters["render_ms"] = per_frame("[quarn-draw]", "render");
    state.counters["total_ms"] = per_frame("[quarn-draw]", "total");
    state.counters["fill_ms"] = per_frame("[sivo-paint]", "fill");
    state.counters["glyph_ms"] = per_frame("[sivo-paint]", "glyph");
    state.counters["flush_ms"] = per_frame("[sivo-flush]", "total");
    state.counters["flushes"] = frames ? double(n) / double(frames) : 0.0;
    state.counters["draws"] = per_frame("[sivo-flush]", "draws");
}
BENCHMARK(BM_ViewFrame1000Cells)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
