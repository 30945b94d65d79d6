#pragma once
// The launcher's page in a real document over a real SharedLauncher, built as the
// main task builds it: the page component with the state as its root context, the
// launcher's sheet as a user-agent sheet, the first build done. The holder keeps the
// receiving end of the state's command channel.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <ordane_native_dom/ordane_document.hpp>
#include <quarn_dom/document.hpp>

#include "common/settings.hpp"
#include "main/shared_launcher.hpp"
#include "main/worker.hpp"
#include "test_support.hpp"

namespace trovane::test {

// What differs between the users of the page; each gives every field.
struct LauncherPageSetup {
    std::string release_url;
    // Where the state installs; none: "install" in a fresh folder dropped with the page.
    std::optional<std::filesystem::path> install_dir;
    // The document's fonts; none: the launcher's own (register_fonts()).
    std::optional<quarn_dom::DocumentOptions> fonts;
    // Applied before the first build; none: the document keeps its initial viewport.
    std::optional<quarn_dom::ViewportInfo> viewport;
};

// The launcher window's size at scale 1.
inline constexpr quarn_dom::ViewportInfo LAUNCHER_VIEWPORT{620, 330, 1.0f, 1.0f, 0};

class LauncherPageDocument {
public:
    explicit LauncherPageDocument(LauncherPageSetup setup);
    // The page holds handles of the state through its listeners and root context:
    // the page goes first, then the state, then the channel and the folder.
    ~LauncherPageDocument();
    LauncherPageDocument(const LauncherPageDocument&) = delete;
    LauncherPageDocument& operator=(const LauncherPageDocument&) = delete;

    // Renders what the state asked for and lays the page out again.
    void resolve();

    std::optional<TempDir> dir;
    std::optional<SharedLauncher> shared;
    std::optional<CommandReceiver> receiver;
    std::unique_ptr<ordane_native_dom::OrdaneDocument> doc;
};

}  // namespace trovane::test
