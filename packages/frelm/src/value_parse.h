// Parsers for the value types shared by many properties (lengths, calc(), colours,
// images, positions), computing against a Context.
#pragma once

#include "properties.h"

namespace frelm::props {

using syntax::ComponentList;
using syntax::ComponentValue;
using syntax::TokenType;

/// A length in CSS px from a dimension (or unitless zero when `allow_zero`).
std::optional<float> length_px(const ComponentValue& v, const Context& ctx, bool allow_zero = true);
/// <length-percentage>, calc() included.
std::optional<LengthPercentage> length_percentage(Input& in, const Context& ctx, bool allow_negative = true);
std::optional<float> length_only(Input& in, const Context& ctx, bool allow_negative = true);
std::optional<float> number(Input& in, bool allow_negative = true);
std::optional<std::int32_t> integer(Input& in);
std::optional<float> percentage_or_number(Input& in);  // 50% -> 0.5
/// <angle> in degrees (unitless zero allowed).
std::optional<float> angle_deg(Input& in, bool allow_unitless_zero = true);
std::optional<float> time_seconds(Input& in);
std::optional<Color> color(Input& in);
std::optional<Image> image(Input& in, const Context& ctx);
/// <position> as x, y length-percentages (keywords and edge offsets folded into calc()).
bool position(Input& in, const Context& ctx, LengthPercentage& x, LengthPercentage& y);
std::optional<LineStyle> line_style(Input& in);
/// <line-width> in app units.
std::optional<std::int32_t> line_width(Input& in, const Context& ctx);
/// Splits a list at top-level commas.
std::vector<ComponentList> split_commas(const ComponentList& v);

}  // namespace frelm::props
