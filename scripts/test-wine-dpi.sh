#!/usr/bin/env bash
# The high-DPI window under Wine at 96, 120, 144 and 192 DPI (scales 1, 1.25, 1.5
# and 2): the window layer's client area, then the launcher's page against the Linux
# build's at the same DPI (scripts/test-wine-page.sh). The prefix's LogPixels is set
# before each run and put back afterwards. Run it when no other program uses the
# prefix or the display: every Wine program started meanwhile would see the changed DPI.
# Usage: scripts/test-wine-dpi.sh PLAIN_BUILD_DIR MINGW_BUILD_DIR
# (WINEPREFIX and the other Wine settings come from the caller.)
set -euo pipefail
plain=$1
mingw=$2
key='HKCU\Control Panel\Desktop'

old=$( (wine reg query "$key" /v LogPixels 2>/dev/null || true) | tr -d '\r' |
  sed -n 's/.*REG_DWORD[[:space:]]*0x\([0-9a-fA-F]*\).*/\1/p')
restore() {
  if [ -n "$old" ]; then
    wine reg add "$key" /v LogPixels /t REG_DWORD /d $((16#$old)) /f >/dev/null 2>&1 || true
  else
    wine reg delete "$key" /v LogPixels /f >/dev/null 2>&1 || true
  fi
}
trap restore EXIT

for dpi in 96 120 144 192; do
  echo "== $dpi DPI"
  wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  TROVANE_TEST_LOG_PIXELS=$dpi wine "$mingw/packages/tarnwick/tarnwick_win32_window_test.exe" \
    --gtest_filter='Win32WindowTest.HighDpiClientAreaIsTheConfiguredSizeTimesTheScale'
  bash "$(dirname "$0")/test-wine-page.sh" "$plain" "$mingw" "$dpi"
done
