// The converter's working state, shared by its source files.
#pragma once

#include <svg_tree/parse.h>

#include "css.h"
#include "values.h"
#include "xml.h"

#include <set>
#include <string>
#include <unordered_map>

namespace svg_tree {

struct Viewport {
    float width = 100, height = 100;
};

class Converter {
public:
    /// nodes: the render-node count shared with the enclosing document's converter (nested
    /// SVG images draw from the same budget).
    Converter(const XmlDocument& doc, const Options& options, std::size_t nesting, std::size_t& nodes);

    /// The whole document; an error text when it is not an SVG document or breaks a limit.
    std::variant<Tree, std::string> run();

    // ---- style ----
    /// The value of a property for an element, after cascade and inheritance.
    const std::string* property(std::size_t element, std::string_view name) const;
    float font_size(std::size_t element) const;
    float opacity_property(std::size_t element, std::string_view name) const;
    std::optional<Fill> fill_of(std::size_t element, const std::optional<Rect>& bbox);
    std::optional<Stroke> stroke_of(std::size_t element, const std::optional<Rect>& bbox);
    bool visible(std::size_t element) const;

    // ---- lengths ----
    enum class Axis { X, Y, Other };
    float length(std::size_t element, const Length& l, Axis axis) const;
    float length_attr(std::size_t element, std::string_view name, Axis axis, float fallback) const;

    // ---- tree building ----
    /// Counts a render node; false (with the error set) once the limit is passed.
    bool count_node();
    const XmlDocument& doc;
    const Options& options;
    std::string error;

private:
    friend struct TextBuilder;
    void cascade();
    void convert_children(std::size_t element, const Transform& abs, Group& out);
    void convert_element(std::size_t element, const Transform& abs, Group& out);
    void convert_shape(std::size_t element, const Transform& abs, Group& out);
    void convert_image(std::size_t element, const Transform& abs, Group& out);
    void convert_use(std::size_t element, const Transform& abs, Group& out);
    void convert_text(std::size_t element, const Transform& abs, Group& out);
    std::optional<std::vector<PathSegment>> shape_data(std::size_t element);
    std::optional<Paint> resolve_paint(std::size_t element, const std::string& value, const std::optional<Rect>& bbox,
                                       float& opacity);
    std::shared_ptr<const ClipPath> resolve_clip(std::size_t element);
    std::optional<std::size_t> by_href(std::size_t element) const;
    std::optional<std::size_t> by_id(std::string_view id) const;
    /// Wraps the element's output in a group when it has opacity, a blend mode or a clip path.
    Group* open_group(std::size_t element, const Transform& abs, Group& out, bool always);
    void finish_group(Group& group);

    std::size_t nesting_;
    std::vector<Rule> rules_;
    std::vector<std::vector<Declaration>> specified_;  ///< per element
    /// Inherited values already looked up, per element (keeps lookups linear in deep trees).
    mutable std::vector<std::vector<std::pair<std::string_view, const std::string*>>> inherited_cache_;
    std::unordered_map<std::string, std::size_t> ids_;
    std::vector<Viewport> viewports_;
    std::set<std::size_t> use_stack_;
    std::size_t& nodes_;
    /// Images converted once per element, however often `use` repeats them.
    std::unordered_map<std::size_t, Image> images_;
};

/// Bounding box of a node in canvas space (its absolute transform applied).
std::optional<Rect> canvas_bounds(const Node& node);
/// The axis-aligned box of a rectangle under a transform.
Rect transform_rect(const Transform& t, const Rect& r);
std::optional<Transform> invert(const Transform& t);
/// The transform that places a viewBox into a viewport under preserveAspectRatio.
Transform view_box_transform(const Rect& view_box, std::string_view aspect, float width, float height);

}  // namespace svg_tree
