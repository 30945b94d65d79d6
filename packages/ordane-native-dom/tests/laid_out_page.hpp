// Bridge documents that are styled and laid out: the Outfit fonts only, an 800 x 600
// viewport, the user-agent sheet plus the test's own rules.
#pragma once

#include <ordane_native_dom/ordane_document.hpp>
#include <quarn_dom_testing/support.hpp>

#include <memory>
#include <string>
#include <vector>

namespace ordane_native_dom::testing {

// Records the calls the document makes of its window that tests look at.
class CountingShell final : public quarn_dom::testing::QuietShell {
public:
    int redraws = 0;
    void request_redraw() override { ++redraws; }
};

// Options for a laid-out bridge document with `shell` as its window.
quarn_dom::DocumentOptions laid_out_options(std::shared_ptr<quarn_dom::ShellHooks> shell);

// Adds the base rules (Outfit 16px / 20px, body without margins) and `css`.
void add_rules(OrdaneDocument& doc, const std::string& css);

// Restyles and lays the document out; paint order follows layout order.
void lay_out(OrdaneDocument& doc);

}  // namespace ordane_native_dom::testing
