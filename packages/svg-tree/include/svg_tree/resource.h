// The document's two ways into the SVG converter: fetched SVG images and inline svg
// elements, with the font databases they use.
#pragma once

#include <svg_tree/parse.h>

#include <text/font_collection.h>

#include <span>
#include <string>
#include <vector>

namespace svg_tree {

/// The process-wide database for SVG: system fonts plus the generic family names,
/// built once on first use and then only read.
std::shared_ptr<FontDatabase> svg_font_database();

/// A fetched image body: default options with the shared database.
ParseResult parse_svg_resource(std::span<const std::uint8_t> bytes);

/// An inline svg element's markup, with a database and default family chosen from the
/// element's family names and the document's font context. The per-family database
/// cache and the font context's mutex are never held at the same time.
ParseResult parse_svg(std::span<const std::uint8_t> bytes, const text::SharedFontContext& font_context,
                      const std::vector<std::string>& family_names);

}  // namespace svg_tree
