// Text styles of the rich-text layout.
#pragma once

#include <text/font.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace text {

/// A font family of a style: a named family or a generic family.
using FontFamilyName = std::variant<std::string, GenericFamily>;

/// Line height: relative to the font's own metrics, to the font size, or absolute pixels.
struct LineHeight {
    enum class Kind : std::uint8_t { MetricsRelative, FontSizeRelative, Absolute };
    Kind kind = Kind::MetricsRelative;
    float value = 1.0f;
    friend bool operator==(const LineHeight&, const LineHeight&) = default;
};

enum class WordBreak : std::uint8_t { Normal, BreakAll, KeepAll };
enum class OverflowWrap : std::uint8_t { Normal, Anywhere, BreakWord };
enum class TextWrapMode : std::uint8_t { Wrap, NoWrap };
enum class TextTransform : std::uint8_t { None, Uppercase, Lowercase };

/// The style of a span. Lengths are CSS pixels; the build multiplies them by its scale.
struct TextStyle {
    std::vector<FontFamilyName> font_families{GenericFamily::SansSerif};
    float font_size = 16.0f;
    float font_stretch = 1.0f;
    FontStyle font_style;
    float font_weight = 400.0f;
    std::vector<Variation> font_variations;
    LineHeight line_height;
    float letter_spacing = 0.0f;
    float word_spacing = 0.0f;
    WordBreak word_break = WordBreak::Normal;
    OverflowWrap overflow_wrap = OverflowWrap::Normal;
    TextWrapMode text_wrap_mode = TextWrapMode::Wrap;
    /// The brush: the id of the node whose computed style colours this text.
    std::uint64_t brush = 0;

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

/// Applies a text transform with the full Unicode case mapping (a sharp s upper-cases to "SS").
std::string apply_text_transform(std::string_view text, TextTransform transform);

}  // namespace text
