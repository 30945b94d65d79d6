#!/usr/bin/env bash
# The launcher's idle page drawn by the Windows build under Wine against the same page
# drawn by the Linux build, side by side on one X display: both windows are read back
# with ImageMagick's `import` and compared pixel by pixel with a tolerance of 3 % per
# channel. The only text that differs by nature, the artifact target below the
# installed version, is masked in both. Passes once the pictures match (waiting for
# both pages to be painted, at most 60 s); prints how many pixels differ.
# Usage: scripts/test-wine-page.sh PLAIN_BUILD_DIR MINGW_BUILD_DIR
# (DISPLAY, WINEPREFIX and the other Wine settings come from the caller.)
set -euo pipefail
plain=$1
mingw=$2
FUZZ=3%
# The target line's box (x 30, y 295, at most 131 x 10.8), with a margin for its glyphs.
MASK="rectangle 26,291 166,310"

work=$(mktemp -d)
linux_pid=
wine_pid=
cleanup() {
  [ -n "$linux_pid" ] && kill "$linux_pid" 2>/dev/null || true
  [ -n "$wine_pid" ] && kill "$wine_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/linux" "$work/windows"
# Nothing is fetched while the page sits idle: the release folder is a closed port.
TROVANE_LAUNCHER_DIR="$work/linux" HOME="$work" \
  "$plain/trovane_launcher/trovane-launcher" --release-url http://127.0.0.1:9/r >"$work/linux.log" 2>&1 &
linux_pid=$!
TROVANE_LAUNCHER_DIR=$(winepath -w "$work/windows") \
  wine "$mingw/trovane_launcher/trovane-launcher.exe" --release-url http://127.0.0.1:9/r >"$work/wine.log" 2>&1 &
wine_pid=$!

# shot WINDOW FILE : the window's pixels with the target line masked.
shot() {
  import -window "$1" "$work/raw.png" 2>/dev/null &&
    convert "$work/raw.png" -fill black -draw "$MASK" "$2"
}

deadline=$((SECONDS + 60))
differ=unknown
while [ "$SECONDS" -lt "$deadline" ]; do
  linux_win=$(xdotool search --onlyvisible --pid "$linux_pid" --name '^Trovane Launcher$' 2>/dev/null | head -n1 || true)
  wine_win=
  for w in $(xdotool search --onlyvisible --name '^Trovane Launcher$' 2>/dev/null || true); do
    [ "$w" != "$linux_win" ] && wine_win=$w
  done
  # Xvfb has no window manager: both windows open at the screen's top-left corner,
  # and a covered part reads back as what covers it. The Linux one moves aside.
  [ -n "$linux_win" ] && xdotool windowmove "$linux_win" 640 400 2>/dev/null || true
  if [ -n "$linux_win" ] && [ -n "$wine_win" ] && shot "$linux_win" "$work/linux.png" &&
    shot "$wine_win" "$work/wine.png"; then
    # AE: the number of pixels that differ beyond the tolerance (stderr; exit 1 when any).
    differ=$(compare -metric AE -fuzz "$FUZZ" "$work/linux.png" "$work/wine.png" null: 2>&1 || true)
    if [ "$differ" = 0 ]; then
      echo "test-wine-page: the idle page under Wine equals the Linux one (620 x 330, tolerance $FUZZ per channel)"
      exit 0
    fi
  fi
  sleep 0.2
done
echo "test-wine-page: the pages differ in $differ pixels beyond $FUZZ (or a window did not show)" >&2
if [ -f "$work/wine.png" ]; then
  mkdir -p "$mingw/wine-page" && cp "$work/linux.png" "$work/wine.png" "$mingw/wine-page/"
  echo "test-wine-page: both pictures are in $mingw/wine-page/" >&2
fi
sed 's/^/  linux: /' "$work/linux.log" >&2
sed 's/^/  wine: /' "$work/wine.log" >&2
exit 1
