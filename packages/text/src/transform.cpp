/*
 * Changes the case of UTF-8 text by way of an ICU UTF-16 string, using the root locale so that the
 * result does not depend on the user's language.
 */
#include <text/style.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace text {

std::string apply_text_transform(std::string_view text, TextTransform transform) {
    if (transform == TextTransform::None) return std::string(text);
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    if (transform == TextTransform::Uppercase) s.toUpper(icu::Locale::getRoot());
    else s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace text
