#pragma once
// Build settings: the release hosts and the web-front hosts whose links the
// launcher accepts. The build may override each one.

#include <array>
#include <string_view>

#ifndef TROVANE_STAGING_RELEASE_HOST
#define TROVANE_STAGING_RELEASE_HOST "staging-releases.trovane.example"
#endif
#ifndef TROVANE_PRODUCTION_RELEASE_HOST
#define TROVANE_PRODUCTION_RELEASE_HOST "releases.trovane.example"
#endif
#ifndef TROVANE_WEB_FRONT_HOSTS
#define TROVANE_WEB_FRONT_HOSTS "www.trovane.example", "staging.trovane.example", "trovane.example"
#endif

namespace trovane {

inline constexpr std::string_view RELEASE_FOLDER_PATH = "/native-releases";
inline constexpr const char* STAGING_RELEASE_URL = "https://" TROVANE_STAGING_RELEASE_HOST "/native-releases";
inline constexpr const char* PRODUCTION_RELEASE_URL = "https://" TROVANE_PRODUCTION_RELEASE_HOST "/native-releases";
// The built-in default release folder is the staging channel's.
inline constexpr const char* DEFAULT_RELEASE_URL = STAGING_RELEASE_URL;

inline constexpr std::array<std::string_view, 3> WEB_FRONT_HOSTS{TROVANE_WEB_FRONT_HOSTS};

inline constexpr const char* DATA_FOLDER_NAME = "TrovaneLauncher";
inline constexpr const char* WINDOW_TITLE = "Trovane Launcher";
inline constexpr int WINDOW_WIDTH = 620;
inline constexpr int WINDOW_HEIGHT = 330;

}  // namespace trovane
