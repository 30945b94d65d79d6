#!/usr/bin/env bash
# The Windows cross build the test command runs under Wine: the libraries from Debian's
# sources (scripts/windows-deps.sh, cached), then every target in build/mingw (a unity
# build at -O1, like the test command's other builds).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}

WINDOWS_DEPS=$(bash scripts/windows-deps.sh | tail -n 1)
cmake -S . -B build/mingw -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_C_FLAGS="-O1" \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DTROVANE_WINDOWS_DEPS="$WINDOWS_DEPS" \
  -DTROVANE_PACKAGES="" -DTROVANE_BENCHMARKS=OFF >/dev/null
cmake --build build/mingw -j "$JOBS"
