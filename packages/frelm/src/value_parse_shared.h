// Internal: the parsing helpers the value parsers share across their files.
#pragma once

#include "value_parse.h"

namespace frelm::props {

inline constexpr double PI = 3.14159265358979323846;
inline constexpr double EULER = 2.71828182845904523536;

/// An angle in degrees from a number and its unit (deg, rad, grad, turn); none for others.
std::optional<float> angle_unit(double n, std::string_view unit);

}  // namespace frelm::props
