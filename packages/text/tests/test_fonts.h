// Test helpers: the Outfit fonts and a font context that holds them.
#pragma once

#include <text/font_collection.h>

#include <fstream>
#include <iterator>
#include <string>

namespace text_test {

inline text::Blob read_blob(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text::Blob::from_vector(std::move(bytes));
}

inline std::string outfit_path(const char* name) { return std::string(TROVANE_FONT_DIR) + "/" + name; }

/// A font context with the system fonts and both Outfit faces registered.
inline text::FontContext outfit_context(bool system_fonts = true) {
    text::FontContext fc{text::CollectionOptions{system_fonts}};
    fc.collection.register_fonts(read_blob(outfit_path("Outfit_400Regular.ttf")));
    fc.collection.register_fonts(read_blob(outfit_path("Outfit_600SemiBold.ttf")));
    return fc;
}

}  // namespace text_test
