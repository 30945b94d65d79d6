// The launcher's own page under pointer input: the event driver's time per pointer
// move and per click (with the component's listener and the re-render it asks for),
// one frame's resolve after a hover change, and painting the page into a counting sink.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include <ordane/virtual_dom.hpp>
#include <ordane_native_dom/ordane_document.hpp>
#include <quarn_dom/resolve.hpp>
#if defined(TROVANE_HAVE_VIEW)
#include <quarn_paint/counting_sink.hpp>
#include <quarn_paint/dom_painter.hpp>
#endif

#include "main/launcher_ui.hpp"
#include "main/shared_launcher.hpp"
#include "main/worker.hpp"

#include "launcher_page_document.hpp"

namespace {

using namespace trovane;

// The idle page in a 620 x 330 document over a state whose commands go nowhere.
struct Page : trovane::test::LauncherPageDocument {
    Page()
        : LauncherPageDocument({.release_url = "http://127.0.0.1:9/native-releases",
                                .install_dir = "/nonexistent/trovane-bench",
                                .fonts = std::nullopt,
                                .viewport = trovane::test::LAUNCHER_VIEWPORT}) {
        frame();
    }
    void frame() { resolve(); }
    void pointer(quarn_dom::UiEvent::Kind kind, float x, float y, std::uint8_t buttons) {
        quarn_dom::UiEvent e;
        e.kind = kind;
        e.pointer.page_x = e.pointer.client_x = e.pointer.screen_x = x;
        e.pointer.page_y = e.pointer.client_y = e.pointer.screen_y = y;
        e.pointer.buttons = buttons;
        doc->handle_ui_event(e);
    }
};

// Positions in the laid-out idle page: the Update button and the brand.
constexpr float UPDATE_X = 440, UPDATE_Y = 289, BRAND_X = 120, BRAND_Y = 45;
constexpr float CHANNEL_X = 505, CHANNEL_Y = 55;

void BM_PointerMoveAcrossControls(benchmark::State& state) {
    Page p;
    bool on = false;
    for (auto _ : state) {
        on = !on;
        p.pointer(quarn_dom::UiEvent::Kind::PointerMove, on ? UPDATE_X : BRAND_X, on ? UPDATE_Y : BRAND_Y, 0);
    }
}
BENCHMARK(BM_PointerMoveAcrossControls);

void BM_PointerMoveWithinAControl(benchmark::State& state) {
    Page p;
    float dx = 0;
    for (auto _ : state) {
        dx = dx > 10 ? 0 : dx + 1;
        p.pointer(quarn_dom::UiEvent::Kind::PointerMove, UPDATE_X + dx, UPDATE_Y, 0);
    }
}
BENCHMARK(BM_PointerMoveWithinAControl);

// Press and release on the channel button: the listener toggles the menu; the
// render it asks for runs at the next poll (included).
void BM_ClickChannelButton(benchmark::State& state) {
    Page p;
    for (auto _ : state) {
        p.pointer(quarn_dom::UiEvent::Kind::PointerDown, CHANNEL_X, CHANNEL_Y, 1);
        p.pointer(quarn_dom::UiEvent::Kind::PointerUp, CHANNEL_X, CHANNEL_Y, 0);
        p.doc->poll(nullptr);
    }
}
BENCHMARK(BM_ClickChannelButton);

// A hover change and the frame's resolve that restyles and lays the page out again.
void BM_HoverChangeAndResolve(benchmark::State& state) {
    Page p;
    bool on = false;
    for (auto _ : state) {
        on = !on;
        p.pointer(quarn_dom::UiEvent::Kind::PointerMove, on ? UPDATE_X : BRAND_X, on ? UPDATE_Y : BRAND_Y, 0);
        p.frame();
    }
}
BENCHMARK(BM_HoverChangeAndResolve);

#if defined(TROVANE_HAVE_VIEW)
// The CPU side of drawing the idle page: the painter's walk into a sink that only counts.
void BM_PaintPage(benchmark::State& state) {
    Page p;
    quarn_paint::CountingSink sink;
    for (auto _ : state) {
        sink = {};
        auto d = p.doc->inner_mut();
        quarn_paint::DomPainter painter(*d, 1.0, 620, 330, 0, 0);
        painter.paint_scene(sink);
        benchmark::DoNotOptimize(sink);
    }
    state.counters["ops/frame"] = double(sink.total());
    state.counters["glyphs"] = double(sink.glyphs);
}
BENCHMARK(BM_PaintPage);
#endif

}  // namespace
