#!/usr/bin/env bash
# The Windows build's trovane-launcher.exe end to end under Wine, driven from this
# side by the Linux build's launcher_wine_e2e (real XTest clicks into the Wine
# window, a release folder over HTTPS on localhost whose test CA the driver adds
# to the prefix), and its downloading page against this system's launcher.
# Builds the two programs it needs when they are missing.
# Usage: scripts/test-wine-e2e.sh PLAIN_BUILD_DIR MINGW_BUILD_DIR
# (DISPLAY, WINEPREFIX and the other Wine settings come from the caller.)
set -euo pipefail
plain=$1
mingw=$2
cmake --build "$plain" --target launcher_wine_e2e >/dev/null
cmake --build "$mingw" --target trovane-launcher launcher_wine_add_ca launcher_wine_game >/dev/null
# The prefix's server stays up between the driver's many short Wine programs (it
# would otherwise end and start again between them); it is ended on the way out.
wineserver -p >/dev/null 2>&1 </dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
TROVANE_WINE_LAUNCHER="$mingw/trovane_launcher/trovane-launcher.exe" \
TROVANE_WINE_GAME="$mingw/trovane_launcher/launcher_wine_game.exe" \
TROVANE_WINE_ADD_CA="$mingw/trovane_launcher/launcher_wine_add_ca.exe" \
  "$plain/trovane_launcher/launcher_wine_e2e"
