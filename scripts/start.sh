#!/usr/bin/env bash
# Sets up, builds and starts the launcher against a local sample release folder
# served on 127.0.0.1, so Update and Run work offline. Without an X display it
# runs the launcher under Xvfb and saves a screenshot of its window.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/install-deps.sh build
# The Windows build's libraries (built once, then cached outside the tree).
bash scripts/windows-deps.sh >/dev/null
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target trovane-launcher -j "$(nproc)"

python3 scripts/make-sample-release.py build/sample-release
PORT="${TROVANE_SAMPLE_PORT:-8765}"
python3 -m http.server --bind 127.0.0.1 "$PORT" --directory build/sample-release >/dev/null 2>&1 &
SERVER_PID=$!
trap 'kill $SERVER_PID 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  curl -fs "http://127.0.0.1:$PORT/manifest.json" >/dev/null && break
  sleep 0.1
done

export TROVANE_RELEASE_URL="http://127.0.0.1:$PORT/"
export TROVANE_LAUNCHER_DIR="$ROOT/build/sample-install"
echo "release folder: $TROVANE_RELEASE_URL"
echo "installation:   $TROVANE_LAUNCHER_DIR"

if [ -n "${DISPLAY:-}" ]; then
  build/release/trovane_launcher/trovane-launcher "$@"
else
  source scripts/xvfb.sh
  trap 'kill $SERVER_PID 2>/dev/null || true; kill $TROVANE_XVFB_PID 2>/dev/null || true' EXIT
  build/release/trovane_launcher/trovane-launcher "$@" &
  LAUNCHER_PID=$!
  sleep 5
  import -window root -crop 620x330+0+0 build/launcher-screenshot.png 2>/dev/null || \
    import -window root build/launcher-screenshot.png
  echo "screenshot of the launcher window: build/launcher-screenshot.png"
  kill "$LAUNCHER_PID" 2>/dev/null || true
  wait "$LAUNCHER_PID" 2>/dev/null || true
fi
