// Test helpers: the Outfit fonts and a font context that holds them.
#pragma once

#include <text/font_collection.h>

#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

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

/// The family the system draws the monospace generic and emoji with, which differs
/// between systems: on Linux fontconfig's choice among Debian's fonts-dejavu-core and
/// fonts-noto-color-emoji; on Windows DirectWrite's Consolas and Segoe UI Emoji. Wine
/// has neither and lists the host's fonts, so there the first family that draws Latin
/// text (DejaVu Sans) stands in for monospace, and DejaVu Sans also draws U+1F600.
struct SystemFamilies {
    const char* monospace;
    const char* emoji;
};

inline bool under_wine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

inline SystemFamilies system_families() {
#ifdef _WIN32
    if (under_wine()) return {"DejaVu Sans", "DejaVu Sans"};
    return {"Consolas", "Segoe UI Emoji"};
#else
    return {"DejaVu Sans Mono", "Noto Color Emoji"};
#endif
}

}  // namespace text_test
