// Font attribute types shared by the collection, the system font sources and styles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace text {

/// The CSS generic families the collection keeps fallback lists for.
enum class GenericFamily : std::uint8_t {
    Serif,
    SansSerif,
    Monospace,
    Cursive,
    Fantasy,
    SystemUi,
    Emoji,
};

/// Normal, italic, or oblique with an angle in degrees.
struct FontStyle {
    enum class Kind : std::uint8_t { Normal, Italic, Oblique };
    Kind kind = Kind::Normal;
    float oblique_degrees = 14.0f;

    static FontStyle normal() { return {}; }
    static FontStyle italic() { return {Kind::Italic, 14.0f}; }
    static FontStyle oblique(float degrees) { return {Kind::Oblique, degrees}; }
    friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

/// What a query asks of a font: stretch factor (1.0 normal), CSS weight, style.
struct FontAttributes {
    float stretch = 1.0f;
    float weight = 400.0f;
    FontStyle style;
    friend bool operator==(const FontAttributes&, const FontAttributes&) = default;
};

/// Makes an OpenType tag from four characters ("wght").
constexpr std::uint32_t make_tag(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

/// One font-variation setting: axis tag (first byte most significant) and value.
struct Variation {
    std::uint32_t tag = 0;
    float value = 0.0f;
    friend bool operator==(const Variation&, const Variation&) = default;
};

/// A variation axis of a face.
struct AxisInfo {
    std::uint32_t tag = 0;
    float min = 0.0f;
    float def = 0.0f;
    float max = 0.0f;
};

}  // namespace text
