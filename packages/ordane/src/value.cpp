/*
 * Decides whether two attribute values count as equal: the kinds must match first, then the
 * contents are compared in the way that suits the kind.
 */
#include "ordane/value.hpp"

#include <cmath>

namespace ordane {

bool AttributeValue::same_as(const AttributeValue& other) const {
    if (kind() != other.kind()) return false;
    switch (kind()) {
    case Kind::None:
    // Handlers are not compared, so a new handler alone is no change.
    case Kind::Listener:
        return true;
    case Kind::Text:
        return as_text() == other.as_text();
    case Kind::Float: {
        double a = as_float();
        double b = other.as_float();
        // Unlike ==, this treats NaN as equal to NaN, and the return below tells 0.0 from -0.0.
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
        return a == b && std::signbit(a) == std::signbit(b);
    }
    case Kind::Int:
        return as_int() == other.as_int();
    case Kind::Bool:
        return as_bool() == other.as_bool();
    case Kind::Opaque:
        return as_opaque() == other.as_opaque();
    }
    return false;
}

}  // namespace ordane
