// The operating system's font collection: fontconfig on Linux, DirectWrite on Windows.
#pragma once

#include <text/font.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace text {

/// One installed font face as the system reports it.
struct SystemFontEntry {
    std::string family;        ///< typographic family name
    std::string path;          ///< font file
    std::uint32_t index = 0;   ///< face index inside the file
    FontAttributes attributes;
};

/// Read-only view of the system's installed fonts.
class SystemFontSource {
public:
    virtual ~SystemFontSource() = default;
    /// Every installed face.
    virtual std::vector<SystemFontEntry> fonts() = 0;
    /// Family names the system prefers for a generic family, best first.
    virtual std::vector<std::string> generic_family_names(GenericFamily generic) = 0;
    /// The family the system would draw a character with when the given ones lack it.
    virtual std::optional<std::string> fallback_family(char32_t c, const FontAttributes& attributes) = 0;
    /// The installed family the system would draw a requested family name with: the
    /// family itself when it is installed, else the system's replacement for the name.
    virtual std::optional<std::string> substitute_family(const std::string& name) = 0;
};

/// The platform's source; never null (an empty source when the system has none).
std::unique_ptr<SystemFontSource> make_system_font_source();

}  // namespace text
