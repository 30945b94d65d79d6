#pragma once
// The update table run by the Windows build under Wine against release folders
// served from the Linux side: each case is a folder of its own on the server.

#include <string>
#include <vector>

namespace trovane::test {

// The game the packages carry.
inline const std::string WINE_GAME_BYTES = "MZ trovane test game ";

enum class WineExpect { Installs, Fails };

struct WineUpdateCase {
    const char* folder;   // the release folder's path on the server
    WineExpect expect;
    const char* message;  // the failure's message, or its start when it ends in ": "
};

inline const std::vector<WineUpdateCase> WINE_UPDATE_CASES = {
    {"fresh", WineExpect::Installs, ""},
    {"missing", WineExpect::Fails, "Could not check for updates at "},
    {"truncated", WineExpect::Fails, "Download failed: "},
    {"size-mismatch", WineExpect::Fails, "The package size is wrong ("},
    {"beyond-declared-size", WineExpect::Fails, "The package size is wrong ("},
    {"package-digest", WineExpect::Fails, "The downloaded package checksum does not match the manifest."},
    {"executable-digest", WineExpect::Fails, "The executable checksum does not match the manifest."},
    {"oversized-manifest", WineExpect::Fails, "The release manifest is too large."},
    {"field-error", WineExpect::Fails, "Invalid release manifest: "},
    {"unsafe-con", WineExpect::Fails, "The release package contains an unsafe path."},
    {"unsafe-nul-txt", WineExpect::Fails, "The release package contains an unsafe path."},
    {"unsafe-stream", WineExpect::Fails, "The release package contains an unsafe path."},
    {"unsafe-trailing-dot", WineExpect::Fails, "The release package contains an unsafe path."},
    {"unsafe-parent", WineExpect::Fails, "The release package contains an unsafe path."},
    {"unsafe-conin", WineExpect::Fails, "The release package contains an unsafe path."},
    {"unsafe-lpt0", WineExpect::Fails, "The release package contains an unsafe path."},
    {"unsafe-superscript-com", WineExpect::Fails, "The release package contains an unsafe path."},
    {"unsafe-not-utf8", WineExpect::Fails, "The release package contains an unsafe path."},
    // An executable path with a drive further in, or naming an NTFS stream.
    {"executable-drive", WineExpect::Fails, "The executable path in the manifest is unsafe."},
    {"executable-stream", WineExpect::Fails, "The executable path in the manifest is unsafe."},
    {"too-many-entries", WineExpect::Fails, "The release package contains too many files."},
    {"inflates-past-declared", WineExpect::Fails, "The extracted package is larger than the launcher limit."},
    {"stall", WineExpect::Fails, "Download failed: "},
};

// Release folders whose manifest, or package, redirects to the same release on the
// other scheme's server ("fresh" there): every folder on both servers. Followed,
// except from https to http.
struct WineRedirectCase {
    const char* folder;
    const char* to_scheme;  // the scheme of the server redirected to
    bool package;           // the package redirects (else the manifest)
};

inline const std::vector<WineRedirectCase> WINE_REDIRECT_CASES = {
    {"manifest-to-http", "http", false},
    {"manifest-to-https", "https", false},
    {"package-to-http", "http", true},
    {"package-to-https", "https", true},
};

}  // namespace trovane::test
