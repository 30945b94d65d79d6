#!/usr/bin/env bash
# The Windows cross build. The libraries come from Debian's sources (scripts/windows-deps.sh,
# cached); the build holds a shared lock on their prefix while it runs, so that no other
# build's clean-up of the cache removes it meanwhile.
#   scripts/windows-build.sh            the build the test command runs under Wine: every
#                                       target in build/mingw (a unity build at -O1, like
#                                       the test command's other builds)
#   scripts/windows-build.sh --player   the program for players: only trovane-launcher.exe,
#                                       optimised (Release) and stripped, in build/windows-player
#                                       (it installs what it needs first, as the start command does)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
PLAYER=0
case "${1:-}" in
--player) PLAYER=1 ;;
"") ;;
*) echo "usage: scripts/windows-build.sh [--player]" >&2; exit 2 ;;
esac
[ "$PLAYER" -eq 0 ] || bash scripts/install-deps.sh build
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

# The prefix, held: a prefix removed between the script's answer and the lock is asked for again.
for _ in 1 2 3; do
  WINDOWS_DEPS=$(bash scripts/windows-deps.sh | tail -n 1)
  if [ -e "$WINDOWS_DEPS/complete" ] && exec 8<"$WINDOWS_DEPS/complete" && flock -s 8 &&
    [ -e "$WINDOWS_DEPS/complete" ]; then
    break
  fi
  exec 8<&-
  WINDOWS_DEPS=
done
[ -n "$WINDOWS_DEPS" ] || { echo "windows-build: the Windows libraries' prefix kept disappearing" >&2; exit 1; }

COMMON=(-G Ninja -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DTROVANE_WINDOWS_DEPS="$WINDOWS_DEPS"
  -DTROVANE_PACKAGES="" -DTROVANE_BENCHMARKS=OFF)
if [ "$PLAYER" -eq 0 ]; then
  cmake -S . -B build/mingw "${COMMON[@]}" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_C_FLAGS="-O1" >/dev/null
  cmake --build build/mingw -j "$JOBS"
else
  # -s: the linker leaves out the symbol tables and debug sections.
  cmake -S . -B build/windows-player "${COMMON[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s >/dev/null
  cmake --build build/windows-player -j "$JOBS" --target trovane-launcher
  exe=build/windows-player/trovane_launcher/trovane-launcher.exe
  echo "$exe: $(stat -c %s "$exe") bytes"
fi
