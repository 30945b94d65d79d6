// Translation of one element's computed values (frelm) into the layout engine's style
// record (plokk). Pure: nothing but the computed values is read, nothing is cached.
#pragma once

#include <frelm/computed.h>
#include <plokk/style.hpp>

#include <vector>

namespace frelm_plokk {

/// The layout style of an element with these computed values. Calc handles in the result
/// point into `style`'s calc() expressions: keep `style` alive while the result is used.
plokk::LayoutStyle to_layout_style(const frelm::ComputedValues& style);

/// One grid track size as a minimum and maximum sizing function.
plokk::TrackSizing convert_track_size(const frelm::TrackSize& size);
/// An explicit track list (grid-template-rows/-columns); none, subgrid and masonry give no
/// tracks.
std::vector<plokk::TrackComponent> convert_grid_template(const frelm::GridTemplate& tmpl);
/// One group of line names.
plokk::LineNames convert_line_names(const frelm::LineNames& names);

/// The value of a calc handle made by to_layout_style, percentages taken of `basis` (CSS
/// px) and clamped into the range of its property (non-negative for sizes, padding and
/// gaps); 0 when the expression gives no number. For a layout tree's resolve_calc_value.
float resolve_calc_handle(plokk::CalcHandle handle, float basis);

}  // namespace frelm_plokk
