// Converting SVG bytes into a render tree.
#pragma once

#include <svg_tree/tree.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>

namespace svg_tree {

struct Options {
    /// Fonts for text; without one, text is left out.
    std::shared_ptr<FontDatabase> fontdb;
    std::string font_family = "Times New Roman";
    float font_size = 12;
    /// Size used when the root has neither width/height nor a viewBox.
    float default_width = 100, default_height = 100;
    // Bounds that keep hostile documents finite.
    std::size_t max_depth = 256;
    std::size_t max_elements = 200000;
    std::size_t max_nodes = 250000;    ///< render-tree nodes, after use references are expanded
    std::size_t max_nested_images = 8; ///< SVG images inside SVG images
};

/// A tree, or the reason the bytes are not a usable SVG document.
struct ParseResult {
    std::variant<std::shared_ptr<const Tree>, std::string> value;

    bool ok() const { return std::holds_alternative<std::shared_ptr<const Tree>>(value); }
    const std::shared_ptr<const Tree>& tree() const { return std::get<std::shared_ptr<const Tree>>(value); }
    const std::string& error() const { return std::get<std::string>(value); }
};

ParseResult parse(std::span<const std::uint8_t> bytes, const Options& options);
ParseResult parse(std::string_view text, const Options& options);

}  // namespace svg_tree
