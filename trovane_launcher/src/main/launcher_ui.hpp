#pragma once
// The launcher's page: the root component that renders the shared state, its
// stylesheet, and the fonts the page is drawn with.

#include <cstdint>
#include <string>
#include <string_view>

#include <ordane/scope.hpp>
#include <ordane/vnode.hpp>
#include <quarn_dom/document.hpp>

namespace trovane {

// "512 B", "1.5 KB", "20.0 MB": one decimal digit, rounded to nearest with ties to even.
std::string format_size(std::uint64_t bytes);

// The progress bar's inline style, "width: 50.0%".
std::string progress_width_style(double percent);

// The root component. It finds `SharedLauncher` in the tree's root context and
// registers the tree's render request as the state's render callback on its
// first render.
ordane::VNode launcher_app(ordane::Scope& scope);

// The launcher's stylesheet text (added to the page's document as a user-agent sheet).
std::string_view launcher_stylesheet();

// The document options of the page: a font context holding the system fonts and
// the embedded Outfit Regular and SemiBold; every other option absent.
quarn_dom::DocumentOptions register_fonts();

}  // namespace trovane
