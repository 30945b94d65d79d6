#pragma once
// A computed length-percentage resolved against a basis (CSS pixels), as the painter
// uses it: lengths as they are, percentages of the basis, calc() evaluated; NaN is 0.

#include <frelm/values.h>

#include <cmath>

namespace quarn_paint {

inline float resolve_length(const frelm::LengthPercentage& lp, float basis) {
    const float v = lp.resolve(basis);
    return std::isnan(v) ? 0.0f : v;
}

}  // namespace quarn_paint
