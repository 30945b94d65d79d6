// The component bridge writing real documents: building and re-rendering the launcher's
// page and a 1,000-row list, an idle poll, and events dispatched to listeners.
// Aims: a one-text re-render written into the document under 20 us, an idle poll under 1 us.

#include <benchmark/benchmark.h>

#include <optional>

#include "main/launcher_ui.hpp"
#include "main/shared_launcher.hpp"
#include "main/worker.hpp"
#include "ordane_native_dom/events.hpp"
#include "ordane_native_dom/ordane_document.hpp"
#include "quarn_dom/event_driver.hpp"

namespace {

using namespace ordane;
using ordane_native_dom::NodeId;
using ordane_native_dom::OrdaneDocument;

quarn_dom::DocumentOptions plain_options() {
    quarn_dom::DocumentOptions o;
    o.user_agent_stylesheets = std::vector<std::string>{};
    return o;
}

// ---- the launcher's page ----------------------------------------------------------------------

// The launcher's own page (component and texts; no stylesheet, the bridge's work only) over a
// shared state whose commands go nowhere.
struct LauncherPage {
    std::optional<trovane::CommandReceiver> receiver;
    std::optional<trovane::SharedLauncher> model;
    std::unique_ptr<OrdaneDocument> doc;
    LauncherPage() {
        auto channel = trovane::make_command_channel();
        trovane::LauncherConfig config;
        config.release_url = "http://127.0.0.1:9/native-releases";
        config.install_dir = "/nonexistent/trovane-bench";
        model.emplace(std::move(channel.sender), std::move(config));
        receiver.emplace(std::move(channel.receiver));
        auto vdom = std::make_unique<VirtualDom>(trovane::launcher_app);
        vdom->provide_root_context(*model);
        doc = std::make_unique<OrdaneDocument>(std::move(vdom), plain_options());
    }
    ~LauncherPage() {
        doc.reset();  // before the state its listeners hold
        model.reset();
    }
};

void BM_BridgeInitialBuildLauncherPage(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        LauncherPage page;
        state.ResumeTiming();
        page.doc->initial_build();
        state.PauseTiming();
        page.doc.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BridgeInitialBuildLauncherPage)->Unit(benchmark::kMicrosecond);

// One download step: the progress text and the bar's style change.
void BM_BridgeLauncherDownloadRerender(benchmark::State& state) {
    LauncherPage page;
    trovane::Downloading s{"2.1", 0, std::uint64_t(1) << 30};
    page.model->set_status(s);
    page.doc->initial_build();
    page.doc->poll(nullptr);
    std::uint64_t received = 0;
    for (auto _ : state) {
        received += 4096 * 1024;
        s.received = received % (std::uint64_t(1) << 30);
        page.model->set_status(s);
        benchmark::DoNotOptimize(page.doc->poll(nullptr));
    }
    state.counters["nodes"] = double(page.doc->inner()->nodes->len());
}
BENCHMARK(BM_BridgeLauncherDownloadRerender);

// Switching between states that swap whole blocks of the page.
void BM_BridgeLauncherStateSwitch(benchmark::State& state) {
    LauncherPage page;
    page.doc->initial_build();
    const trovane::LauncherStatus states[] = {trovane::Checking{}, trovane::Downloading{"2.1", 0, std::nullopt},
                                              trovane::Ready{"2.1", true}, trovane::Idle{}};
    std::size_t i = 0;
    for (auto _ : state) {
        page.model->set_status(states[i++ % 4]);
        benchmark::DoNotOptimize(page.doc->poll(nullptr));
    }
    state.counters["nodes"] = double(page.doc->inner()->nodes->len());
}
BENCHMARK(BM_BridgeLauncherStateSwitch);

const Template& one_text() {
    static const Template tmpl{{element("p", {attr("class", "status")}, {dynamic()})}};
    return tmpl;
}

void BM_BridgeOneTextRerender(benchmark::State& state) {
    auto n = std::make_shared<int>(0);
    auto vdom = std::make_unique<VirtualDom>([n](Scope&) {
        std::vector<DynamicNode> nodes;
        nodes.push_back(DynamicNode::text(std::to_string(*n)));
        return VNode(one_text(), std::move(nodes), {});
    });
    RenderRequest request = vdom->render_request(0);
    OrdaneDocument doc(std::move(vdom), plain_options());
    doc.initial_build();
    for (auto _ : state) {
        ++*n;
        request();
        benchmark::DoNotOptimize(doc.poll(nullptr));
    }
}
BENCHMARK(BM_BridgeOneTextRerender);

void BM_BridgeIdlePoll(benchmark::State& state) {
    LauncherPage page;
    page.doc->initial_build();
    for (auto _ : state) benchmark::DoNotOptimize(page.doc->poll(nullptr));
}
BENCHMARK(BM_BridgeIdlePoll);

// ---- a 1,000-row list -------------------------------------------------------------------------

// A row: li > (span text, b label, button with a click listener, a dynamic href link).
const Template& row() {
    static const Template tmpl{{element("li", {attr("class", "row")},
                                        {element("span", {}, {dynamic()}), element("b", {}, {ordane::text("label")}),
                                         element("button", {dynamic_attr("click")}, {ordane::text("Open")}),
                                         element("a", {dynamic_attr("href")}, {ordane::text("go")})})}};
    return tmpl;
}

// Ten groups of 100 rows (a node holds at most 256 children in a template).
const Template& group() {
    static const Template tmpl{[] {
        std::vector<TemplateNode> rows;
        for (int i = 0; i < 100; ++i) rows.push_back(dynamic());
        return std::vector<TemplateNode>{element("div", {attr("class", "group")}, std::move(rows))};
    }()};
    return tmpl;
}

const Template& list() {
    static const Template tmpl{[] {
        std::vector<TemplateNode> groups;
        for (int i = 0; i < 10; ++i) groups.push_back(dynamic());
        return std::vector<TemplateNode>{element("ul", {}, std::move(groups))};
    }()};
    return tmpl;
}

struct ListModel {
    int version = 0;
    int clicks = 0;
};

VNode render_list(Scope& scope) {
    auto m = scope.use_context<std::shared_ptr<ListModel>>();
    // The listener asks for its mouse data, so the dispatch includes the conversion.
    Listener open([m](Event& e) {
        if (e.data<MouseData>()->trigger_button() == MouseButton::Primary) ++m->clicks;
    });
    std::vector<DynamicNode> groups;
    for (int g = 0; g < 10; ++g) {
        std::vector<DynamicNode> rows;
        rows.reserve(100);
        for (int r = g * 100; r < g * 100 + 100; ++r) {
            std::vector<DynamicNode> nodes;
            nodes.push_back(DynamicNode::text("row " + std::to_string(r) + " v" + std::to_string(m->version)));
            rows.emplace_back(
                VNode(row(), std::move(nodes), {AttributeValue(open), AttributeValue("#" + std::to_string(r))}));
        }
        groups.emplace_back(VNode(group(), std::move(rows), {}));
    }
    return VNode(list(), std::move(groups), {});
}

struct ListPage {
    std::shared_ptr<ListModel> model = std::make_shared<ListModel>();
    std::unique_ptr<OrdaneDocument> doc;
    ListPage() {
        auto vdom = std::make_unique<VirtualDom>(render_list);
        vdom->provide_root_context(model);
        doc = std::make_unique<OrdaneDocument>(std::move(vdom), plain_options());
    }
};

void BM_BridgeInitialBuild1000Rows(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ListPage page;
        state.ResumeTiming();
        page.doc->initial_build();
        state.PauseTiming();
        page.doc.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_BridgeInitialBuild1000Rows)->Unit(benchmark::kMillisecond);

// Every row's text changes: 1,000 text writes in one batch.
void BM_BridgeRerender1000Rows(benchmark::State& state) {
    ListPage page;
    page.doc->initial_build();
    for (auto _ : state) {
        ++page.model->version;
        page.doc->vdom().render_request(0)();
        benchmark::DoNotOptimize(page.doc->poll(nullptr));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_BridgeRerender1000Rows)->Unit(benchmark::kMillisecond);

// A click on a row's button: the handler finds the element id, builds the native record,
// runs the listener (which converts it to mouse data) and walks on to the document element.
void BM_BridgeClickDispatch(benchmark::State& state) {
    ListPage page;
    page.doc->initial_build();
    NodeId button;
    {
        auto g = page.doc->inner();
        NodeId ul = g->node(page.doc->main_node()).children.at(0);
        NodeId group = g->node(ul).children.at(5);
        NodeId li = g->node(group).children.at(50);
        button = g->node(li).children.at(2);
    }
    for (auto _ : state) {
        ordane_native_dom::OrdaneEventHandler handler(page.doc->vdom(), page.doc->state(), page.doc->document());
        quarn_dom::EventDriver driver(page.doc->document(), handler);
        quarn_dom::DomEvent event =
            quarn_dom::make_event(button, quarn_dom::DomEventData::pointer(quarn_dom::EventType::Click, {}));
        benchmark::DoNotOptimize(driver.dispatch_to_handler(event, {}));
    }
    if (page.model->clicks != int(state.iterations())) state.SkipWithError("clicks were lost");
}
BENCHMARK(BM_BridgeClickDispatch);

// A pointer move that no component listens to stops at the listener-count gate.
void BM_BridgeUnlistenedPointerMove(benchmark::State& state) {
    ListPage page;
    page.doc->initial_build();
    NodeId ul;
    {
        auto g = page.doc->inner();
        ul = g->node(page.doc->main_node()).children.at(0);
    }
    for (auto _ : state) {
        ordane_native_dom::OrdaneEventHandler handler(page.doc->vdom(), page.doc->state(), page.doc->document());
        quarn_dom::EventDriver driver(page.doc->document(), handler);
        quarn_dom::DomEvent event =
            quarn_dom::make_event(ul, quarn_dom::DomEventData::pointer(quarn_dom::EventType::PointerMove, {}));
        benchmark::DoNotOptimize(driver.dispatch_to_handler(event, {}));
    }
}
BENCHMARK(BM_BridgeUnlistenedPointerMove);

}  // namespace
