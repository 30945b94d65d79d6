#!/usr/bin/env bash
# The high-DPI window under Wine at 96, 120, 144 and 192 DPI (scales 1, 1.25, 1.5
# and 2): the window layer's client area, then the launcher's page against the Linux
# build's at the same DPI (scripts/test-wine-page.sh). The prefix's LogPixels is set
# before each run and put back afterwards. Run it when no other program uses the
# prefix or the display: every Wine program started meanwhile would see the changed DPI.
# The window test is picked by name: the run fails unless that test ran and passed at
# each DPI (a renamed or skipped test would otherwise pass unseen).
# Usage: scripts/test-wine-dpi.sh PLAIN_BUILD_DIR MINGW_BUILD_DIR
# (WINEPREFIX and the other Wine settings come from the caller.)
set -euo pipefail
plain=$1
mingw=$2
key='HKCU\Control Panel\Desktop'
test_name='Win32WindowTest.HighDpiClientAreaIsTheConfiguredSizeTimesTheScale'
work=$(mktemp -d)

old=$( (wine reg query "$key" /v LogPixels 2>/dev/null || true) | tr -d '\r' |
  sed -n 's/.*REG_DWORD[[:space:]]*0x\([0-9a-fA-F]*\).*/\1/p')
restore() {
  if [ -n "$old" ]; then
    wine reg add "$key" /v LogPixels /t REG_DWORD /d $((16#$old)) /f >/dev/null 2>&1 || true
  else
    wine reg delete "$key" /v LogPixels /f >/dev/null 2>&1 || true
  fi
}
trap 'restore; rm -rf "$work"' EXIT

# ran_one REPORT : the GoogleTest report holds the one test, run and passed.
ran_one() {
  python3 - "$1" "$test_name" <<'PY'
import sys
import xml.etree.ElementTree as ET
report, wanted = sys.argv[1], sys.argv[2]
try:
    cases = list(ET.parse(report).getroot().iter("testcase"))
except (OSError, ET.ParseError) as e:
    sys.exit(f"test-wine-dpi: no report of the window test ({e})")
ran = [f"{c.get('classname')}.{c.get('name')}" for c in cases
       if c.get("status", "run") == "run" and c.get("result", "completed") == "completed"
       and c.find("failure") is None and c.find("skipped") is None]
if ran != [wanted]:
    sys.exit(f"test-wine-dpi: {wanted} did not run and pass (ran and passed: {ran or 'none'})")
PY
}

for dpi in 96 120 144 192; do
  echo "== $dpi DPI"
  wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  rm -f "$work/window.xml"
  TROVANE_TEST_LOG_PIXELS=$dpi wine "$mingw/packages/tarnwick/tarnwick_win32_window_test.exe" \
    --gtest_filter="$test_name" --gtest_output="xml:Z:$work/window.xml"
  ran_one "$work/window.xml"
  bash "$(dirname "$0")/test-wine-page.sh" "$plain" "$mingw" "$dpi"
done
