// The component framework on its own, writing into a host that only counts.
// Aims: a one-text re-render well under 20 us, an idle poll under 1 us.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "main/launcher_ui.hpp"
#include "main/shared_launcher.hpp"
#include "main/worker.hpp"
#include "ordane/virtual_dom.hpp"

namespace {

using namespace ordane;

// Times building and updating component trees while each host mutation costs one counter
// increment, so the figures hold the framework's own work. Static templates give the fixed
// structure and render functions fill their dynamic slots; rebuild writes the first tree, and
// later changes go through a render request, poll_work and then render_immediate. The build and
// one-text cases use small components defined here, while the download and idle cases run the
// launcher's component over a shared state that has to outlive its VirtualDom.
class CountingWriter : public WriteMutations {
public:
    // Counts calls, not nodes: append_children with 100 children adds one, the same as a single
    // set_node_text.
    std::size_t ops = 0;
    void load_template(const Template&, std::size_t, ElementId) override { ++ops; }
    void assign_node_id(std::span<const std::uint8_t>, ElementId) override { ++ops; }
    void create_placeholder(ElementId) override { ++ops; }
    void create_text_node(std::string_view, ElementId) override { ++ops; }
    void append_children(ElementId, std::size_t) override { ++ops; }
    void replace_node_with(ElementId, std::size_t) override { ++ops; }
    void replace_placeholder_with_nodes(std::span<const std::uint8_t>, std::size_t) override { ++ops; }
    void insert_nodes_after(ElementId, std::size_t) override { ++ops; }
    void insert_nodes_before(ElementId, std::size_t) override { ++ops; }
    void set_attribute(std::string_view, std::optional<std::string_view>, const AttributeValue&, ElementId) override {
        ++ops;
    }
    void set_node_text(std::string_view, ElementId) override { ++ops; }
    void create_event_listener(std::string_view, ElementId) override { ++ops; }
    void remove_event_listener(std::string_view, ElementId) override { ++ops; }
    void remove_node(ElementId) override { ++ops; }
    void push_root(ElementId) override { ++ops; }
};

// A row of ten nodes: li, three labelled spans, a link with a dynamic href, a placeholder.
const Template& row() {
    // Built on the first call and kept, so every row is made from the same template object.
    // big_page_render supplies its two dynamic nodes in slot order: the span's text, then the
    // placeholder that ends the li.
    static const Template tmpl{{
        element("li", {attr("class", "row")}, {
            element("span", {}, {dynamic()}),
            element("b", {}, {ordane::text("label")}),
            element("i", {}, {ordane::text("more")}),
            element("a", {dynamic_attr("href")}, {ordane::text("go")}),
            dynamic(),
        }),
    }};
    return tmpl;
}

const Template& section() {
    // The lambda is called at once to fill the child list in a loop. Its 100 slots have to match
    // the 100 rows big_page_render makes for a section.
    static const Template tmpl{[] {
        std::vector<TemplateNode> rows;
        for (int i = 0; i < 100; ++i) rows.push_back(dynamic());
        return std::vector<TemplateNode>{element("ul", {}, std::move(rows))};
    }()};
    return tmpl;
}

const Template& big_page() {
    static const Template tmpl{[] {
        std::vector<TemplateNode> sections;
        for (int i = 0; i < 10; ++i) sections.push_back(dynamic());
        return std::vector<TemplateNode>{element("main", {}, std::move(sections))};
    }()};
    return tmpl;
}

VNode big_page_render(int version) {
    std::vector<DynamicNode> sections;
    for (int s = 0; s < 10; ++s) {
        std::vector<DynamicNode> rows;
        for (int r = 0; r < 100; ++r) {
            std::vector<DynamicNode> nodes;
            nodes.push_back(DynamicNode::text("row " + std::to_string(s * 100 + r) + " v" + std::to_string(version)));
            nodes.push_back(DynamicNode::placeholder());
            // For s = 3, r = 7 and version 0 the text is "row 307 v0" but the href is "#7", as r
            // restarts in each section.
            rows.emplace_back(VNode(row(), std::move(nodes), {AttributeValue("#" + std::to_string(r))}));
        }
        sections.emplace_back(VNode(section(), std::move(rows), {}));
    }
    return VNode(big_page(), std::move(sections), {});
}

void BM_InitialBuild10kNodes(benchmark::State& state) {
    std::size_t ops = 0;
    for (auto _ : state) {
        // Created and destroyed inside the loop, so the time includes construction and teardown as
        // well as the first render.
        VirtualDom vdom([](Scope&) { return big_page_render(0); });
        CountingWriter writer;
        vdom.rebuild(writer);
        ops = writer.ops;
        benchmark::DoNotOptimize(ops);
    }
    state.counters["ops"] = static_cast<double>(ops);
    // 1,000 rows of ten nodes give 10,000; the main element and the ten ul elements are left out.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_InitialBuild10kNodes)->Unit(benchmark::kMillisecond);

const Template& one_text() {
    static const Template tmpl{{element("p", {attr("class", "status")}, {dynamic()})}};
    return tmpl;
}

// The smallest re-render: one component, one changed text.
void BM_OneTextRerender(benchmark::State& state) {
    int n = 0;
    // The component reads n by reference at render time, so n is declared first and outlives the
    // tree.
    VirtualDom vdom([&n](Scope&) {
        std::vector<DynamicNode> nodes;
        nodes.push_back(DynamicNode::text(std::to_string(n)));
        return VNode(one_text(), std::move(nodes), {});
    });
    CountingWriter writer;
    vdom.rebuild(writer);
    RenderRequest request = vdom.render_request(0);
    for (auto _ : state) {
        // Changed before the request, so the render that follows yields a text different from the
        // last one.
        ++n;
        request();
        if (vdom.poll_work()) vdom.render_immediate(writer);
    }
    benchmark::DoNotOptimize(writer.ops);
}
BENCHMARK(BM_OneTextRerender);

// The launcher's own page (its component over a shared state whose commands go nowhere).
struct LauncherState {
    // Kept so that the channel's receiving end lives as long as the state. Declared before shared,
    // it is destroyed after it.
    std::optional<trovane::CommandReceiver> receiver;
    std::optional<trovane::SharedLauncher> shared;
    LauncherState() {
        auto channel = trovane::make_command_channel();
        trovane::LauncherConfig config;
        config.release_url = "http://127.0.0.1:9/native-releases";
        config.install_dir = "/nonexistent/trovane-bench";
        shared.emplace(std::move(channel.sender), std::move(config));
        receiver.emplace(std::move(channel.receiver));
    }
};

// The launcher's page in its downloading state: each step changes the progress
// paragraph and the bar's style (the shared state's lock and the request included).
void BM_LauncherDownloadRerender(benchmark::State& state) {
    LauncherState launcher;
    auto vdom = std::make_unique<VirtualDom>(trovane::launcher_app);
    vdom->provide_root_context(*launcher.shared);
    CountingWriter writer;
    trovane::Downloading s{"2.1", 0, std::uint64_t(1) << 30};
    // Set before rebuild, so the first tree already shows a download and the loop only updates it.
    launcher.shared->set_status(s);
    vdom->rebuild(writer);
    std::uint64_t received = 0;
    for (auto _ : state) {
        received += 4096 * 1024;
        // Steps of 4 MiB wrap at the 1 GiB total: the 255th gives 1020 MiB, the 256th gives 0. Two
        // successive values therefore always differ.
        s.received = received % (std::uint64_t(1) << 30);
        launcher.shared->set_status(s);
        if (vdom->poll_work()) vdom->render_immediate(writer);
    }
    benchmark::DoNotOptimize(writer.ops);
    vdom.reset();  // before the state its listeners hold
}
BENCHMARK(BM_LauncherDownloadRerender);

void BM_IdlePoll(benchmark::State& state) {
    LauncherState launcher;
    auto vdom = std::make_unique<VirtualDom>(trovane::launcher_app);
    vdom->provide_root_context(*launcher.shared);
    CountingWriter writer;
    vdom->rebuild(writer);
    // No status is set and no render requested in the loop, so it times poll_work alone.
    for (auto _ : state) benchmark::DoNotOptimize(vdom->poll_work());
    vdom.reset();
}
BENCHMARK(BM_IdlePoll);

}  // namespace
