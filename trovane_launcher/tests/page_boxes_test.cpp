// The launcher's page through the whole document pipeline (component, bridge, style,
// layout, text) at 620 x 330, in a few states, with every element's box compared with
// the answer recorded on Linux. The Windows build runs the same test under Wine, so the
// page must lay out the same on both systems.
//
// The fonts are the page's own Outfit faces plus DejaVu Sans and DejaVu Sans Mono for the
// generic families (loaded from Debian's font files, not found among the system's
// fonts), so the answer does not depend on what either system has installed.
//
// The page names the build's own artifact target, which differs between the systems by
// design. Each state is laid out with each system's target in turn (written into the
// target's text node), so both systems check both answers.
//
// Recording (Linux only): TROVANE_RECORD_PAGE_BOXES=1 launcher_page_boxes_test writes
// the answer file in the source tree instead of comparing with it.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <ordane/virtual_dom.hpp>
#include <ordane_native_dom/ordane_document.hpp>
#include <quarn_dom/resolve.hpp>
#include <trovane_test/recorded_answer.hpp>

#include "common/config.hpp"
#include "common/settings.hpp"
#include "main/launcher_ui.hpp"
#include "main/shared_launcher.hpp"
#include "main/worker.hpp"
#include "launcher_page_document.hpp"
#include "test_support.hpp"

namespace trovane {
namespace {

using quarn_dom::Node;
using quarn_dom::NodeId;
using trovane_test::fixed2;

text::Blob read_font(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text::Blob::from_vector(std::move(bytes));
}

// The page's fonts without the system's: Outfit, and DejaVu for sans-serif and monospace.
quarn_dom::DocumentOptions fixed_fonts() {
    text::FontContext context{text::CollectionOptions{false}};
    auto& fonts = context.collection;
    for (const char* name : {"Outfit_400Regular.ttf", "Outfit_600SemiBold.ttf"})
        fonts.register_fonts(read_font(std::string(TROVANE_FONT_DIR) + "/" + name));
    fonts.register_fonts(read_font(PAGE_TEST_DEJAVU_SANS));
    fonts.register_fonts(read_font(PAGE_TEST_DEJAVU_SANS_MONO));
    auto family = [&](const char* name) {
        auto id = fonts.family_by_name(name);
        EXPECT_TRUE(id) << name;
        return id ? std::vector<text::FamilyId>{*id} : std::vector<text::FamilyId>{};
    };
    fonts.set_generic_families(text::GenericFamily::SansSerif, family("DejaVu Sans"));
    fonts.set_generic_families(text::GenericFamily::SystemUi, family("DejaVu Sans"));
    fonts.set_generic_families(text::GenericFamily::Monospace, family("DejaVu Sans Mono"));
    quarn_dom::DocumentOptions options;
    options.font_context = text::SharedFontContext(std::move(context));
    return options;
}

// The page in a 620 x 330 document over a shared state, as the launcher builds it.
class Page : public test::LauncherPageDocument {
public:
    Page()
        : LauncherPageDocument({.release_url = STAGING_RELEASE_URL,
                                .install_dir = std::nullopt,
                                .fonts = fixed_fonts(),
                                .viewport = test::LAUNCHER_VIEWPORT}) {
        resolve();
    }

    // The text node of the artifact target line.
    NodeId target_text() {
        const quarn_dom::BaseDocument& base = *doc->inner();
        std::function<NodeId(NodeId)> find = [&](NodeId id) -> NodeId {
            const Node& n = base.node(id);
            if (n.is_element()) {
                const std::string* c = n.element_data()->attr(frelm::Atom("class"));
                if (c && *c == "target" && !n.children.empty()) return n.children.front();
            }
            for (NodeId child : n.children)
                if (NodeId found = find(child)) return found;
            return 0;
        };
        return find(doc->main_node());
    }

    // The boxes with each system's target on the target line.
    std::string boxes_for_each_target(const std::string& state) {
        NodeId text = target_text();
        EXPECT_NE(text, 0u);
        EXPECT_EQ(doc->inner()->node(text).text_content(), ARTIFACT_TARGET);
        std::string out;
        for (const char* target : {"x86_64-unknown-linux-gnu", "x86_64-pc-windows-msvc"}) {
            {
                auto d = doc->inner_mut();
                d->begin_mutation().set_node_text(text, target);
                quarn_dom::resolve(*d, 0.0);
            }
            out += "state: " + state + ", target " + target + "\n" + boxes();
        }
        {
            auto d = doc->inner_mut();
            d->begin_mutation().set_node_text(text, ARTIFACT_TARGET);
        }
        resolve();
        return out;
    }

    // Every element under the root in document order, indented by depth: its tag and
    // classes, then its box (x, y, width, height).
    std::string boxes() {
        const quarn_dom::BaseDocument& base = *doc->inner();
        std::ostringstream out;
        std::function<void(NodeId, int)> walk = [&](NodeId id, int depth) {
            const Node& n = base.node(id);
            if (n.is_element()) {
                out << std::string(std::size_t(depth) * 2, ' ') << n.element_data()->name.local.str();
                if (const std::string* c = n.element_data()->attr(frelm::Atom("class"))) out << "." << *c;
                if (auto r = base.client_rect_of(id))
                    out << " " << fixed2(r->x) << " " << fixed2(r->y) << " " << fixed2(r->width) << " "
                        << fixed2(r->height);
                out << "\n";
                ++depth;
            }
            for (NodeId c : n.children) walk(c, depth);
        };
        walk(doc->main_node(), 0);
        return out.str();
    }
};

TEST(LauncherPageBoxes, MatchTheLinuxAnswerInEveryState) {
    Page page;
    std::string actual = page.boxes_for_each_target("first start");

    page.shared->set_installed_version("1.4.0");
    page.shared->set_status(Downloading{"2.0.0", 1536, 3072});
    page.resolve();
    actual += page.boxes_for_each_target("downloading over 1.4.0");

    page.shared->set_status(Failed{"The release list could not be read: connection refused"});
    page.resolve();
    actual += page.boxes_for_each_target("failed");

    page.shared->set_status(Ready{"2.0.0", true});
    page.shared->toggle_channel_menu();
    page.resolve();
    actual += page.boxes_for_each_target("ready, channel menu open");

    // The column fills the window.
    EXPECT_NE(actual.find("main.launcher 0.00 0.00 620.00 330.00"), std::string::npos) << actual;

    trovane_test::compare_with_recorded(actual, PAGE_TEST_DATA "/page_boxes.txt", "TROVANE_RECORD_PAGE_BOXES");
}

}  // namespace
}  // namespace trovane
