// Mounted elements on a laid-out bridge document: scrolling with clamping, geometry,
// the document loans they take, and what they answer for a node that is gone.
#include "laid_out_page.hpp"

#include <ordane_native_dom/mounted.hpp>
#include <ordane_native_dom/native_events.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ordane_native_dom {
namespace {

using testing::CountingShell;

// A scroll box (100 x 50 at 10, 20 holding 400 x 300 of content) and a box whose
// content fits; both hand their mounted element to the test.
const ordane::Template BOXES{{ordane::element(
    "section", {},
    {ordane::element("div", {ordane::attr("class", "scroller"), ordane::dynamic_attr("mounted")},
                     {ordane::element("div", {ordane::attr("class", "tall")})}),
     ordane::element("div", {ordane::attr("class", "fits"), ordane::dynamic_attr("mounted")},
                     {ordane::text("x")})})}};

const char* const CSS = ".scroller { overflow: auto; width: 100px; height: 50px; margin: 20px 0 0 10px } "
                        ".tall { width: 400px; height: 300px } "
                        ".fits { overflow: auto; width: 100px; height: 50px }";

struct Mounted {
    std::vector<std::unique_ptr<ordane::MountedData>> elements;
};

struct MountedPage {
    std::shared_ptr<CountingShell> shell = std::make_shared<CountingShell>();
    std::shared_ptr<Mounted> mounted = std::make_shared<Mounted>();
    std::unique_ptr<OrdaneDocument> doc;
    NodeId scroller = 0, fits = 0;

    MountedPage() {
        auto vdom = std::make_unique<ordane::VirtualDom>([m = mounted](ordane::Scope&) {
            auto keep = ordane::Listener([m](ordane::Event& e) { m->elements.push_back(e.data<ordane::MountedData>()); });
            return ordane::VNode(BOXES, {}, {ordane::AttributeValue(keep), ordane::AttributeValue(keep)});
        });
        doc = std::make_unique<OrdaneDocument>(std::move(vdom), testing::laid_out_options(shell));
        testing::add_rules(*doc, CSS);
        doc->initial_build();
        auto g = doc->inner();
        NodeId section = g->node(doc->main_node()).children.at(0);
        scroller = g->node(section).children.at(0);
        fits = g->node(section).children.at(1);
    }

    const MountedElement& element(NodeId node) const {
        for (const auto& e : mounted->elements) {
            const auto& el = dynamic_cast<const MountedElement&>(*e);
            if (el.node_id() == node) return el;
        }
        throw std::runtime_error("no mounted element for that node");
    }
    MountedElement gone() const { return MountedElement(doc->document().share(), std::make_shared<FocusRequestQueue>(), 999999); }
};

ordane::Point offset(const MountedElement& el) {
    auto r = el.scroll_offset().get();
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : ordane::Point{-1, -1};
}

TEST(MountedElement, ScrollToClampsToWhatTheNodeCanScroll) {
    MountedPage page;
    ASSERT_EQ(page.mounted->elements.size(), 2u);
    const MountedElement& box = page.element(page.scroller);
    const MountedElement& fits = page.element(page.fits);

    // Nothing is laid out yet; scroll_to brings the layout up to date by itself.
    EXPECT_EQ(box.scroll_size().get().value(), (ordane::Point{0, 0}));
    box.scroll_to(0, 0).get();
    ordane::Point max = box.scroll_size().get().value();
    EXPECT_EQ(max, (ordane::Point{300, 250}));  // 400 x 300 of content in 100 x 50
    EXPECT_EQ(fits.scroll_size().get().value(), (ordane::Point{0, 0}));  // never negative

    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const double INF = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        double x, y;
        ordane::Point expected;
    };
    const Case cases[] = {
        {"inside", 20, 30, {20, 30}},
        {"negative", -10, -5, {0, 0}},
        {"beyond", 1e6, 1e6, max},
        {"mixed", -1, 7.5, {0, 7.5}},
        {"infinite", INF, -INF, {max.x, 0}},
        {"not a number keeps the axis", NaN, 12, {max.x, 12}},
    };
    for (const auto& c : cases) {
        auto done = box.scroll_to(c.x, c.y).get();
        EXPECT_TRUE(done.ok()) << c.label;
        EXPECT_EQ(offset(box), c.expected) << c.label;
    }
    // A node that cannot scroll stays at 0.
    fits.scroll_to(50, 50).get();
    EXPECT_EQ(offset(fits), (ordane::Point{0, 0}));
}

TEST(MountedElement, ScrollToRequestsARedrawAndIsDroppedWhileTheDocumentIsOnLoan) {
    MountedPage page;
    const MountedElement& box = page.element(page.scroller);
    int before = page.shell->redraws;
    box.scroll_to(20, 30).get();
    EXPECT_EQ(page.shell->redraws, before + 1);
    page.gone().scroll_to(5, 5).get();  // also for a node that is gone
    EXPECT_EQ(page.shell->redraws, before + 2);
    {
        auto loan = page.doc->inner();
        EXPECT_TRUE(box.scroll_to(1, 1).get().ok());
    }
    EXPECT_EQ(offset(box), (ordane::Point{20, 30}));
    EXPECT_EQ(page.shell->redraws, before + 2);
}

TEST(MountedElement, GeometryAfterLayoutAndFuturesReadWhenPolled) {
    MountedPage page;
    testing::lay_out(*page.doc);
    const MountedElement& box = page.element(page.scroller);
    auto rect = box.get_client_rect().get();
    ASSERT_TRUE(rect.ok());
    EXPECT_EQ(rect.value(), (ordane::Rect{10, 20, 100, 50}));

    // The offset future looks at the document when polled, not when made; the client
    // rect is taken at the call.
    auto later = box.scroll_offset();
    auto rect_before = box.get_client_rect();
    box.scroll_to(0, 40).get();
    EXPECT_EQ(later.get().value(), (ordane::Point{0, 40}));
    EXPECT_EQ(rect_before.get().value(), (ordane::Rect{10, 20, 100, 50}));
}

TEST(MountedElement, AGoneNodeFailsTheGeometryQuestions) {
    MountedPage page;
    MountedElement gone = page.gone();
    auto rect = gone.get_client_rect().get();
    ASSERT_FALSE(rect.ok());
    EXPECT_EQ(rect.error().kind, ordane::MountedError::Kind::OperationFailed);
    EXPECT_EQ(rect.error().message, "Node does not exist");
    EXPECT_EQ(gone.scroll_offset().get().error().message, "Node does not exist");
    EXPECT_EQ(gone.scroll_size().get().error().message, "Node does not exist");
    auto into_view = gone.scroll_into_view(ordane::ScrollBehavior::Smooth).get();
    EXPECT_EQ(into_view.error().kind, ordane::MountedError::Kind::NotSupported);
}

TEST(MountedElement, ConvertedCopiesShareTheCellsAndFocusWaitsForTheBridge) {
    MountedPage page;
    const MountedElement& box = page.element(page.scroller);
    // A copy made by the converter queues into the same document's requests.
    NativeEventConverter converter;
    auto copy = converter.convert_mounted_data(*make_native_payload(MountedElement(box)));
    EXPECT_TRUE(copy->set_focus(true).get().ok());
    {
        auto g = page.doc->inner();
        EXPECT_NE(g->focus, std::optional<NodeId>(page.scroller));  // not applied yet
    }
    page.doc->handle_ui_event(quarn_dom::UiEvent{});  // requests are applied after each UI event
    auto g = page.doc->inner();
    EXPECT_EQ(g->focus, std::optional<NodeId>(page.scroller));
}

TEST(MountedElementDeath, GeometryDuringAnExclusiveLoanIsFatal) {
    MountedPage page;
    const MountedElement& box = page.element(page.scroller);
    auto exclusive = page.doc->inner_mut();
    EXPECT_DEATH(box.get_client_rect(), "shared document read while it is being written");
    auto pending = box.scroll_offset();  // made freely, polled under the loan
    EXPECT_DEATH(pending.get(), "shared document read while it is being written");
}

}  // namespace
}  // namespace ordane_native_dom
