#!/usr/bin/env bash
# Sets up, builds and starts the launcher against a local sample release folder
# served on 127.0.0.1, so Update and Run work offline. Without an X display it
# runs the launcher under Xvfb and saves a screenshot of its window.
# With --wine it does the same with the Windows program for players
# (scripts/windows-build.sh --player) under Wine, against a release folder made for
# the Windows target. It builds only what it starts. Other arguments go to the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
WINE=0
if [ "${1:-}" = --wine ]; then
  WINE=1
  shift
fi

bash scripts/install-deps.sh build
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
if [ "$WINE" -eq 0 ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/release --target trovane-launcher -j "$(nproc)"
  LAUNCHER=(build/release/trovane_launcher/trovane-launcher)
  RELEASE=build/sample-release
  INSTALL="$ROOT/build/sample-install"
  python3 scripts/make-sample-release.py "$RELEASE"
else
  # The Windows libraries are built once (minutes), then cached outside the tree.
  bash scripts/windows-build.sh --player
  LAUNCHER=(wine build/windows-player/trovane_launcher/trovane-launcher.exe)
  RELEASE=build/sample-release-windows
  INSTALL="$ROOT/build/sample-install-windows"
  python3 scripts/make-sample-release.py --windows "$RELEASE"
fi

PORT="${TROVANE_SAMPLE_PORT:-8765}"
python3 -m http.server --bind 127.0.0.1 "$PORT" --directory "$RELEASE" >/dev/null 2>&1 &
SERVER_PID=$!
cleanup() {
  kill "$SERVER_PID" 2>/dev/null || true
  [ "$WINE" -eq 0 ] || wineserver -k >/dev/null 2>&1 || true
  kill "${TROVANE_XVFB_PID:-}" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 50); do
  curl -fs "http://127.0.0.1:$PORT/manifest.json" >/dev/null && break
  sleep 0.1
done

if [ -z "${DISPLAY:-}" ]; then
  source scripts/xvfb.sh
  trap cleanup EXIT
fi
export TROVANE_RELEASE_URL="http://127.0.0.1:$PORT/"
export TROVANE_LAUNCHER_DIR="$INSTALL"
if [ "$WINE" -eq 1 ]; then
  export WINEPREFIX="${WINEPREFIX:-$ROOT/build/wineprefix-start}" WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
  echo "Wine prefix:    $WINEPREFIX"
  bash scripts/wine-prefix.sh
  mkdir -p "$INSTALL"
  TROVANE_LAUNCHER_DIR=$(winepath -w "$INSTALL")
fi
echo "release folder: $TROVANE_RELEASE_URL"
echo "installation:   $TROVANE_LAUNCHER_DIR"

if [ -z "${TROVANE_XVFB_PID:-}" ]; then
  "${LAUNCHER[@]}" "$@"
else
  "${LAUNCHER[@]}" "$@" &
  LAUNCHER_PID=$!
  # Wait (at most 60 s) for the launcher's window, then for its page to be drawn:
  # a cleared window has one colour, the page many.
  WINDOW=$(timeout 60 xdotool search --sync --onlyvisible --name '^Trovane Launcher$' | head -n 1 || true)
  if [ -n "$WINDOW" ]; then
    for _ in $(seq 1 300); do
      colours=$(import -window "$WINDOW" png:- 2>/dev/null | identify -format '%k' - 2>/dev/null || echo 0)
      [ "${colours:-0}" -gt 1 ] && break
      sleep 0.1
    done
    import -window "$WINDOW" build/launcher-screenshot.png
  else
    echo "start.sh: the launcher window did not appear within 60 s" >&2
    import -window root build/launcher-screenshot.png
  fi
  echo "screenshot of the launcher window: build/launcher-screenshot.png"
  kill "$LAUNCHER_PID" 2>/dev/null || true
  wait "$LAUNCHER_PID" 2>/dev/null || true
fi
