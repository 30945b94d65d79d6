#!/usr/bin/env bash
# Builds oneTBB with ThreadSanitizer, from Debian's own source package of the
# installed libtbb-dev version, so that the ThreadSanitizer run sees the style
# pool's synchronisation instead of suppressing everything below it.
#
# Only the tbb library itself is built (no tbbmalloc, no tbbbind, no tests, no
# examples). The result is cached by version outside the source tree, in
# ${TROVANE_TSAN_TBB_CACHE:-$HOME/.cache/trovane-tsan-tbb}/<version>, and the
# script prints the prefix (the directory to hand to CMAKE_PREFIX_PATH) as its
# last line of output. A second call with the same version only prints it; a call
# while another builds waits for it (a lock in the cache folder), then only prints it.
#
# The source is fetched through a sources list, package lists and cache of its
# own (deb-src lines for the suites of /etc/apt), so the system's apt set-up is
# neither read for sources nor changed.
set -euo pipefail

VERSION=$(dpkg-query -W -f='${Version}' libtbb-dev 2>/dev/null || true)
if [[ -z "$VERSION" ]]; then
  echo "build-tsan-tbb: libtbb-dev is not installed" >&2
  exit 1
fi
CACHE=${TROVANE_TSAN_TBB_CACHE:-$HOME/.cache/trovane-tsan-tbb}
PREFIX="$CACHE/$VERSION"
if [[ -f "$PREFIX/.complete" ]]; then
  echo "$PREFIX"
  exit 0
fi
# One build at a time per cache (a second caller waits, then finds the prefix made).
mkdir -p "$CACHE"
exec 9>"$CACHE/lock"
flock 9
if [[ -f "$PREFIX/.complete" ]]; then
  echo "$PREFIX"
  exit 0
fi

JOBS=${JOBS:-$(nproc)}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/trovane-tsan-tbb.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# A private apt set-up that knows only Debian's source archives.
mkdir -p "$WORK/apt/lists/partial" "$WORK/apt/cache/archives/partial" "$WORK/apt/parts" "$WORK/src"
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$WORK/apt/sources.list" <<EOF
deb-src [signed-by=$KEYRING] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$KEYRING] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$KEYRING] http://deb.debian.org/debian-security bookworm-security main
EOF
APT=(apt-get -q
  -o "Dir::Etc::SourceList=$WORK/apt/sources.list"
  -o "Dir::Etc::SourceParts=$WORK/apt/parts"
  -o "Dir::State::Lists=$WORK/apt/lists"
  -o "Dir::Cache=$WORK/apt/cache"
  -o "APT::Sandbox::User=root")
"${APT[@]}" update >&2
(cd "$WORK/src" && "${APT[@]}" source --download-only "libtbb-dev=$VERSION" >&2)

# dpkg-source applies Debian's patches to the upstream source.
DSC=$(ls "$WORK"/src/*.dsc)
dpkg-source -x "$DSC" "$WORK/src/tbb" >&2

FLAGS="-O1 -g1 -fsanitize=thread"
cmake -S "$WORK/src/tbb" -B "$WORK/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
  -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF \
  -DTBBMALLOC_BUILD=OFF -DTBBMALLOC_PROXY_BUILD=OFF \
  -DTBB_DISABLE_HWLOC_AUTOMATIC_SEARCH=ON \
  -DBUILD_SHARED_LIBS=ON >&2
cmake --build "$WORK/build" -j "$JOBS" --target tbb >&2
rm -rf "$PREFIX"
cmake --install "$WORK/build" --component runtime >&2
cmake --install "$WORK/build" --component devel >&2
touch "$PREFIX/.complete"
echo "$PREFIX"
