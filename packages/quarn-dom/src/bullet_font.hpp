// The built-in "Bullet" font whose glyphs are the list markers (made at build time).
#pragma once

#include <text/blob.h>

#include <cstddef>
#include <vector>

extern const unsigned char quarn_bullet_font[];
extern const std::size_t quarn_bullet_font_size;

namespace quarn_dom {

/// The font's bytes in a blob with a fresh id.
inline text::Blob bullet_font_blob() {
    return text::Blob::from_vector(std::vector<std::uint8_t>(quarn_bullet_font, quarn_bullet_font + quarn_bullet_font_size));
}

}  // namespace quarn_dom
