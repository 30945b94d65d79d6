/*
 * Builds the launcher state, then a virtual DOM over it, then the document. The constructor stops
 * after the first build without laying out, so callers run resolve() before reading rectangles.
 */
#include "launcher_page_document.hpp"

#include <ordane/virtual_dom.hpp>
#include <quarn_dom/resolve.hpp>

#include "common/config.hpp"
#include "main/launcher_ui.hpp"

namespace trovane::test {

LauncherPageDocument::LauncherPageDocument(LauncherPageSetup setup) {
    auto channel = make_command_channel();
    LauncherConfig config;
    config.release_url = std::move(setup.release_url);
    if (setup.install_dir) {
        config.install_dir = std::move(*setup.install_dir);
    } else {
        dir.emplace();
        // The folder belongs to a member declared before shared, so it outlives the state.
        config.install_dir = dir->path() / "install";
    }
    shared.emplace(std::move(channel.sender), std::move(config));
    receiver.emplace(std::move(channel.receiver));

    auto vdom = std::make_unique<ordane::VirtualDom>(launcher_app);
    vdom->provide_root_context(*shared);
    doc = std::make_unique<ordane_native_dom::OrdaneDocument>(
        std::move(vdom), setup.fonts ? std::move(*setup.fonts) : register_fonts());
    {
        // The block ends this handle before initial_build() runs.
        auto d = doc->inner_mut();
        d->add_user_agent_stylesheet(std::string(launcher_stylesheet()));
        if (setup.viewport) d->apply_viewport(*setup.viewport);
    }
    doc->initial_build();
}

LauncherPageDocument::~LauncherPageDocument() {
    doc.reset();
    // Reverse declaration order alone would destroy receiver before shared; this reset drops the
    // state first.
    shared.reset();
}

void LauncherPageDocument::resolve() {
    doc->poll(nullptr);
    auto d = doc->inner_mut();
    quarn_dom::resolve(*d, 0.0);
}

}  // namespace trovane::test
