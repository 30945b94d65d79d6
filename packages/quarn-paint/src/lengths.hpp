#pragma once
// A computed length-percentage resolved against a basis (CSS pixels), as the painter
// uses it: lengths as they are, percentages of the basis, calc() evaluated; NaN is 0.

#include <frelm/values.h>

#include <algorithm>
#include <cmath>

namespace quarn_paint {

// min/max where a NaN operand counts as absent.
inline float min_of(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
inline float max_of(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

inline float resolve_length(const frelm::LengthPercentage& lp, float basis) {
    const float v = lp.resolve(basis);
    return std::isnan(v) ? 0.0f : v;
}

}  // namespace quarn_paint
