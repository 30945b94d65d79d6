#!/usr/bin/env bash
# The launcher's idle page drawn by the Windows build under Wine against the same page
# drawn by the Linux build on the same X display, one after the other: each window is
# read back with ImageMagick's `import` once its page is painted, and the two pictures
# are compared pixel by pixel. They match when no pixel differs by more than 20 % in
# a channel and at most 1 in 2000 pixels (glyph edges placed a fraction of a pixel
# apart) differ by more than 3 %. The only text that differs by nature, the artifact
# target below the installed version, is masked in both. Prints both counts.
# With DPI, both run at that DPI (Wine: the prefix's LogPixels, which the caller
# sets; X: Xft.dpi in the server's resources, set here and put back): the windows
# are 620 x 330 times DPI/96 and the pages must still match.
# Usage: scripts/test-wine-page.sh PLAIN_BUILD_DIR MINGW_BUILD_DIR [DPI]
# (DISPLAY, WINEPREFIX and the other Wine settings come from the caller.)
set -euo pipefail
plain=$1
mingw=$2
dpi=${3:-96}
FUZZ=3%
LARGE=20%
width=$(( (620 * dpi + 48) / 96 ))
height=$(( (330 * dpi + 48) / 96 ))
# The target line's box (x 30, y 295, at most 131 x 10.8 at 96 DPI) with a margin.
mask="rectangle $((26 * dpi / 96)),$((291 * dpi / 96)) $((166 * dpi / 96)),$((310 * dpi / 96))"

work=$(mktemp -d)
pid=
keeper=
old_resources=
had_resources=no
cleanup() {
  [ -n "$pid" ] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; } || true
  if [ "$had_resources" = yes ]; then
    xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$old_resources" 2>/dev/null || true
  elif [ "$dpi" != 96 ]; then
    xprop -root -remove RESOURCE_MANAGER 2>/dev/null || true
  fi
  [ -n "$keeper" ] && { kill "$keeper" 2>/dev/null; wait "$keeper" 2>/dev/null; } || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$dpi" != 96 ]; then
  # An X server resets, and forgets the resources, when its last client leaves: one
  # client stays connected while this runs.
  xprop -spy -root RESOURCE_MANAGER >/dev/null 2>&1 &
  keeper=$!
  if xprop -root RESOURCE_MANAGER 2>/dev/null | grep -q ' = '; then
    had_resources=yes
    old_resources=$(xprop -root RESOURCE_MANAGER | sed -n 's/^RESOURCE_MANAGER(STRING) = "\(.*\)"$/\1/p' |
      sed 's/\\n/\n/g; s/\\t/\t/g')
  fi
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\n' "$dpi")"
fi

# capture NAME COMMAND... : starts the launcher, waits (at most 60 s) until its window
# has the expected size and two reads in a row agree (the page is painted and
# settled), saves the masked picture as NAME.png and ends the launcher.
capture() {
  local name=$1
  shift
  mkdir -p "$work/$name-install"
  "$@" >"$work/$name.log" 2>&1 &
  pid=$!
  local deadline=$((SECONDS + 60)) win previous="" current
  while [ "$SECONDS" -lt "$deadline" ]; do
    win=$(xdotool search --onlyvisible --name '^Trovane Launcher$' 2>/dev/null | head -n1 || true)
    if [ -n "$win" ] && import -window "$win" "$work/raw.png" 2>/dev/null &&
      [ "$(identify -format '%wx%h' "$work/raw.png")" = "${width}x${height}" ]; then
      convert "$work/raw.png" -fill black -draw "$mask" "$work/$name.png"
      current=$(md5sum <"$work/$name.png")
      # The first frames may show only the background.
      if [ "$current" = "$previous" ] && [ "$(convert "$work/$name.png" -format '%k' info:)" -gt 20 ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=
        return 0
      fi
      previous=$current
    fi
    sleep 0.2
  done
  echo "test-wine-page: the $name launcher showed no ${width}x${height} page; its output:" >&2
  sed 's/^/  /' "$work/$name.log" >&2
  return 1
}

# Nothing is fetched while the page sits idle: the release folder is a closed port.
TROVANE_LAUNCHER_DIR="$work/linux-install" HOME="$work" \
  capture linux "$plain/trovane_launcher/trovane-launcher" --release-url http://127.0.0.1:9/r
TROVANE_LAUNCHER_DIR=$(winepath -w "$work/wine-install") \
  capture wine wine "$mingw/trovane_launcher/trovane-launcher.exe" --release-url http://127.0.0.1:9/r

# AE: the number of pixels that differ beyond a tolerance.
count() { compare -metric AE -fuzz "$1" "$work/linux.png" "$work/wine.png" null: 2>&1 || true; }
small=$(count "$FUZZ")
large=$(count "$LARGE")
allowed=$((width * height / 2000))
summary="$dpi DPI (${width}x${height}): $small pixels differ by more than $FUZZ (at most $allowed allowed), $large by more than $LARGE"
if [[ "$small" =~ ^[0-9]+$ ]] && [ "$small" -le "$allowed" ] && [ "$large" = 0 ]; then
  echo "test-wine-page: the page under Wine matches the Linux one at $summary"
  exit 0
fi
mkdir -p "$mingw/wine-page"
cp "$work/linux.png" "$mingw/wine-page/linux-$dpi.png"
cp "$work/wine.png" "$mingw/wine-page/wine-$dpi.png"
echo "test-wine-page: the pages differ at $summary; pictures in $mingw/wine-page/" >&2
exit 1
