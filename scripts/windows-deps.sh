#!/usr/bin/env bash
# Builds the third-party libraries of the Windows cross build (static, mingw-w64) from
# Debian's own source packages, in the versions the Linux build's -dev packages have,
# with Debian's patches applied. The result is a prefix (include/, lib/, lib/pkgconfig/)
# cached outside the source tree, keyed by those versions and by this script; a run
# that finds its prefix complete does nothing. Prints the prefix as its last line
# (progress goes to stderr), e.g.
#   prefix=$(bash scripts/windows-deps.sh)
#   cmake ... -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTROVANE_WINDOWS_DEPS="$prefix"
# Settings: TROVANE_CACHE (default ~/.cache/trovane), TROVANE_DEPS_JOBS (default nproc).
# One build at a time per cache (a lock). After a build, what other keys left in the
# cache goes: their prefixes, half-made builds and the sources only they used. A build
# that uses a prefix holds a shared lock on its `complete` file meanwhile (flock -s, as
# scripts/windows-build.sh does), and that prefix stays.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SCRIPT="$ROOT/scripts/windows-deps.sh"

CACHE="${TROVANE_CACHE:-$HOME/.cache/trovane}/windows-deps"
JOBS="${TROVANE_DEPS_JOBS:-$(nproc)}"
HOST=x86_64-w64-mingw32
CC="$HOST-gcc-posix"
CXX="$HOST-g++-posix"
AR="$HOST-gcc-ar-posix"
OPT="-O2"

say() { echo "windows-deps: $*" >&2; }
die() { say "$*"; exit 1; }

# name  Linux -dev package  Debian source package. zlib is Debian's own mingw build.
LIBS=(
  "expat libexpat1-dev expat"
  "brotli libbrotli-dev brotli"
  "woff2 libwoff-dev woff2"
  "libpng libpng-dev libpng1.6"
  "freetype libfreetype-dev freetype"
  "harfbuzz libharfbuzz-dev harfbuzz"
  "icu libicu-dev icu"
  "libjpeg libjpeg62-turbo-dev libjpeg-turbo"
  "libwebp libwebp-dev libwebp"
  "giflib libgif-dev giflib"
  "onetbb libtbb-dev onetbb"
)
ZLIB_PACKAGE=libz-mingw-w64-dev

# installed_source_version DEV_PACKAGE : the source version the installed package was built from.
installed_source_version() {
  local line
  line=$(dpkg-query -W -f='${db:Status-Status} ${Version} ${Source}\n' "$1" 2>/dev/null) ||
    die "$1 is not installed (run scripts/install-deps.sh)"
  local package=$1
  set -- $line
  [ "$1" = installed ] || die "$package is not installed (run scripts/install-deps.sh)"
  # "Source: name (version)" names a source version that differs from the binary's.
  if [[ "${4:-}" =~ ^\((.*)\)$ ]]; then echo "${BASH_REMATCH[1]}"; else echo "$2"; fi
}

# setup : checks the tools and sets WANT (library -> source version), KEY, PREFIX, BUILD.
declare -A WANT
setup() {
  command -v "$CC" >/dev/null || die "$CC is missing (apt-get install mingw-w64)"
  local tool entry name dev src
  for tool in dpkg-source icupkg nasm cmake ninja; do
    command -v "$tool" >/dev/null || die "$tool is missing (run scripts/install-deps.sh)"
  done
  KEYTEXT="script $(sha256sum "$SCRIPT" | cut -c1-64)"
  KEYTEXT+=$'\n'"compiler $("$CC" -dumpfullversion)"
  KEYTEXT+=$'\n'"toolchain $(sha256sum "$ROOT/cmake/mingw-w64-x86_64.cmake" | cut -c1-64)"
  KEYTEXT+=$'\n'"zlib $(installed_source_version $ZLIB_PACKAGE)"
  for entry in "${LIBS[@]}"; do
    read -r name dev src <<<"$entry"
    WANT[$name]=$(installed_source_version "$dev")
    KEYTEXT+=$'\n'"$src ${WANT[$name]}"
  done
  KEY=$(printf '%s\n' "$KEYTEXT" | sha256sum | cut -c1-16)
  PREFIX="$CACHE/$KEY"
  BUILD="$CACHE/build-$KEY"
}

# --- Sources: apt-get source through a deb-src list and state of our own, so the
# system's apt set-up stays untouched.
APT="$CACHE/apt"
APT_OPTS=(-o "Dir::Etc::SourceList=$APT/sources.list" -o "Dir::Etc::SourceParts=/nonexistent"
          -o "Dir::State=$APT/state" -o "Dir::State::Lists=$APT/lists" -o "Dir::Cache=$APT/cache"
          -o "APT::Sandbox::User=root")
# apt_update : reads the deb-src indexes, once per build.
apt_update() {
  [ -f "$BUILD/apt-updated" ] && return
  mkdir -p "$APT/lists/partial" "$APT/cache/archives/partial" "$APT/state"
  cat >"$APT/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
  apt-get "${APT_OPTS[@]}" -qq update >&2 || die "apt-get update (deb-src) failed"
  touch "$BUILD/apt-updated"
}

# fetch SOURCE VERSION : prints the folder holding SOURCE's .dsc and files. Takes the
# installed version; when the archive no longer serves it (a newer security update
# replaced it, or the mirror lacks it) the newest one with the same upstream version.
fetch() {
  local src=$1 want=$2 dir
  dir="$CACHE/sources/${src}_${want//:/%}"
  if [ -f "$dir/fetched" ]; then echo "$dir"; return; fi
  apt_update
  local upstream=${want#*:}
  upstream=${upstream%-*}
  local candidates=("$want") v
  while read -r v; do
    local u=${v#*:}
    [ "${u%-*}" = "$upstream" ] && [ "$v" != "$want" ] && candidates+=("$v")
  done < <(apt-cache "${APT_OPTS[@]}" showsrc "$src" 2>/dev/null | sed -n 's/^Version: //p' |
           sort -u | sort -r -V)
  for v in "${candidates[@]}"; do
    dir="$CACHE/sources/${src}_${v//:/%}"
    if [ -f "$dir/fetched" ]; then break; fi
    rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
    if (cd "$dir.tmp" && apt-get "${APT_OPTS[@]}" -qq source --download-only "$src=$v" >/dev/null 2>&1); then
      rm -rf "$dir" && mv "$dir.tmp" "$dir" && touch "$dir/fetched"
      break
    fi
    rm -rf "$dir.tmp"
    dir=""
  done
  [ -n "$dir" ] || die "no source of $src $upstream could be fetched"
  if [ "$v" != "$want" ]; then
    say "WARNING: $src $want (installed) could not be fetched; using $v"
  fi
  echo "$dir"
}

# unpack NAME SOURCE_DIR : unpacks with Debian's patches into $BUILD/NAME/src.
unpack() {
  mkdir -p "$BUILD/$1"
  dpkg-source -x "$2"/*.dsc "$BUILD/$1/src" >"$BUILD/$1/unpack.log" 2>&1 ||
    { cat "$BUILD/$1/unpack.log" >&2; die "$1: dpkg-source -x failed"; }
  basename "$2" >>"$PREFIX/sources.txt"
}

# write_toolchain : a toolchain file for the libraries' own CMake builds: the project's,
# with the prefix searched first and no emulator (nothing is run).
write_toolchain() {
  cat >"$BUILD/toolchain.cmake" <<EOF
include("$ROOT/cmake/mingw-w64-x86_64.cmake")
set(CMAKE_FIND_ROOT_PATH "$PREFIX" /usr/$HOST)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
EOF
}

# cmake_build NAME SOURCE_DIR [TARGET...] -- [CMAKE ARGS...] : configures, builds the
# targets (all when none) and installs into the prefix.
cmake_build() {
  local name=$1 dir=$2 targets=()
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do targets+=(--target "$1"); shift; done
  [ $# -gt 0 ] && shift
  cmake -S "$dir" -B "$BUILD/$name/build" -G Ninja -Wno-dev --no-warn-unused-cli \
    -DCMAKE_TOOLCHAIN_FILE="$BUILD/toolchain.cmake" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="$OPT" -DCMAKE_CXX_FLAGS="$OPT" -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include" \
    -DPNG_LIBRARY="$PREFIX/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$PREFIX/include" "$@"
  cmake --build "$BUILD/$name/build" -j "$JOBS" "${targets[@]}"
  if [ ${#targets[@]} -eq 0 ]; then cmake --install "$BUILD/$name/build"; fi
}

# compile OUT_DIR FLAGS... -- SOURCES... : compiles sources in parallel into OUT_DIR.
compile() {
  local out=$1 flags=()
  shift
  while [ "$1" != -- ]; do flags+=("$1"); shift; done
  shift
  mkdir -p "$out"
  printf '%s\n' "$@" | xargs -P "$JOBS" -I{} sh -c '
    src="$1"; out="$2"; shift 2
    case "$src" in *.c) cc="'"$CC"'";; *) cc="'"$CXX"'";; esac
    o="$out/$(echo "$src" | md5sum | cut -c1-8)_$(basename "$src").o"
    exec $cc "$@" -c "$src" -o "$o"' sh {} "$out" "${flags[@]}"
}

# archive LIB OBJ_DIR : makes lib/LIB.a of every object in OBJ_DIR.
archive() {
  rm -f "$PREFIX/lib/$1.a"
  "$AR" rcs "$PREFIX/lib/$1.a" "$2"/*.o
}

# pc NAME VERSION LIBS [CFLAGS] [REQUIRES] : a pkg-config file whose Libs are the whole
# static link line (the project's CMake reads the plain Libs). Paths are relative to
# the file, so the prefix can move.
pc() {
  cat >"$PREFIX/lib/pkgconfig/$1.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 (static, mingw-w64)
Version: $2
Requires: ${5:-}
Libs: -L\${libdir} $3
Cflags: -I\${includedir} ${4:-}
EOF
}

upstream_of() { local v=${1#*:}; v=${v%-*}; echo "${v%+dfsg*}"; }

# --- The libraries, one function each.

build_zlib() {
  cp /usr/$HOST/lib/libz.a "$PREFIX/lib/"
  cp /usr/$HOST/include/zlib.h /usr/$HOST/include/zconf.h "$PREFIX/include/"
  pc zlib "$(upstream_of "$(installed_source_version $ZLIB_PACKAGE)")" "-lz"
}

build_expat() {
  local s="$BUILD/expat/src/expat" o="$BUILD/expat/obj"
  # The configuration Debian's build gives (its patches test "XML_DTD == 1").
  cat >"$BUILD/expat/expat_config.h" <<EOF
#define BYTEORDER 1234
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_FCNTL_H 1
#define XML_CONTEXT_BYTES 1024
#define XML_DTD 1
#define XML_NS 1
EOF
  compile "$o" "$OPT" -DXML_STATIC -I"$BUILD/expat" -I"$s/lib" -- \
    "$s"/lib/{xmlparse,xmlrole,xmltok}.c
  archive libexpat "$o"
  cp "$s/lib/expat.h" "$s/lib/expat_external.h" "$PREFIX/include/"
  pc expat "$(upstream_of "${WANT[expat]}")" "-lexpat" "-DXML_STATIC"
}

build_brotli() {
  local s="$BUILD/brotli/src/c" o="$BUILD/brotli/obj"
  local f=("$OPT" -I"$s/include")
  compile "$o/common" "${f[@]}" -- "$s"/common/*.c
  compile "$o/dec" "${f[@]}" -- "$s"/dec/*.c
  compile "$o/enc" "${f[@]}" -- "$s"/enc/*.c
  archive libbrotlicommon "$o/common"
  archive libbrotlidec "$o/dec"
  archive libbrotlienc "$o/enc"
  cp -r "$s/include/brotli" "$PREFIX/include/"
  local v
  v=$(upstream_of "${WANT[brotli]}")
  pc libbrotlicommon "$v" "-lbrotlicommon"
  pc libbrotlidec "$v" "-lbrotlidec -lbrotlicommon"
  pc libbrotlienc "$v" "-lbrotlienc -lbrotlicommon"
}

build_woff2() {
  local s="$BUILD/woff2/src" o="$BUILD/woff2/obj"
  local f=("$OPT" -std=c++11 -I"$s/include" -I"$PREFIX/include")
  compile "$o/common" "${f[@]}" -- "$s"/src/{table_tags,variable_length,woff2_common}.cc
  compile "$o/dec" "${f[@]}" -- "$s"/src/{woff2_dec,woff2_out}.cc
  archive libwoff2common "$o/common"
  archive libwoff2dec "$o/dec"
  cp -r "$s/include/woff2" "$PREFIX/include/"
  local v
  v=$(upstream_of "${WANT[woff2]}")
  pc libwoff2common "$v" "-lwoff2common"
  pc libwoff2dec "$v" "-lwoff2dec -lwoff2common -lbrotlidec -lbrotlicommon"
}

build_libpng() {
  cmake_build libpng "$BUILD/libpng/src" -- -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
  rm -f "$PREFIX/lib/libpng.a"
  rm -rf "$PREFIX/lib/libpng" "$PREFIX/bin"
  local v
  v=$(upstream_of "${WANT[libpng]}")
  pc libpng16 "$v" "-lpng16 -lz" "-I\${includedir}/libpng16"
  pc libpng "$v" "-lpng16 -lz" "-I\${includedir}/libpng16"
}

build_freetype() {
  # As Debian's Linux build: zlib, libpng and brotli (WOFF2), no bzip2, no HarfBuzz.
  cmake_build freetype "$BUILD/freetype/src" -- -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON \
    -DFT_REQUIRE_BROTLI=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_HARFBUZZ=ON \
    -DBROTLIDEC_INCLUDE_DIRS="$PREFIX/include" -DBROTLIDEC_LIBRARIES="$PREFIX/lib/libbrotlidec.a;$PREFIX/lib/libbrotlicommon.a"
  rm -rf "$PREFIX/lib/cmake/freetype"
  pc freetype2 "$(upstream_of "${WANT[freetype]}")" \
    "-lfreetype -lpng16 -lbrotlidec -lbrotlicommon -lz" "-I\${includedir}/freetype2"
}

build_harfbuzz() {
  local s="$BUILD/harfbuzz/src/src" o="$BUILD/harfbuzz/obj"
  # As Debian's Linux build with FreeType (no GLib or Graphite: the project uses neither).
  local f=("$OPT" -std=c++11 -fno-exceptions -fno-rtti -fno-threadsafe-statics -DHAVE_FREETYPE=1
           -DHAVE_FT_GET_VAR_BLEND_COORDINATES=1 -DHAVE_FT_SET_VAR_BLEND_COORDINATES=1
           -DHAVE_FT_DONE_MM_VAR=1 -DHAVE_FT_GET_TRANSFORM=1 -I"$PREFIX/include/freetype2")
  compile "$o/hb" "${f[@]}" -- "$s/harfbuzz.cc"
  compile "$o/icu" "${f[@]}" -DHAVE_ICU=1 -DU_STATIC_IMPLEMENTATION -I"$BUILD/icu/src/source/common" \
    -- "$s/hb-icu.cc"
  archive libharfbuzz "$o/hb"
  archive libharfbuzz-icu "$o/icu"
  mkdir -p "$PREFIX/include/harfbuzz"
  cp "$s"/hb.h "$s"/hb-*.h "$PREFIX/include/harfbuzz/"
  sed -e 's/#mesondefine HB_HAS_\(FREETYPE\|ICU\)$/#define HB_HAS_\1 1/' \
      -e 's|#mesondefine \(.*\)|/* #undef \1 */|' "$s/hb-features.h.in" >"$PREFIX/include/harfbuzz/hb-features.h"
  local v
  v=$(upstream_of "${WANT[harfbuzz]}")
  pc harfbuzz "$v" "-lharfbuzz -lfreetype -lpng16 -lbrotlidec -lbrotlicommon -lz" \
    "-I\${includedir}/harfbuzz -I\${includedir}/freetype2"
  pc harfbuzz-icu "$v" "-lharfbuzz-icu" "-I\${includedir}/harfbuzz" "harfbuzz icu-uc"
}

build_icu() {
  local s="$BUILD/icu/src/source" o="$BUILD/icu/obj"
  # The common library, without running ICU's configure: everything the text stack
  # calls (break iteration, bidi, properties, case mapping, scripts) lives there.
  local f=("$OPT" -I"$s/common" -DU_COMMON_IMPLEMENTATION -DU_STATIC_IMPLEMENTATION
           -DU_ATTRIBUTE_DEPRECATED= -DU_ENABLE_DYLOAD=0 -DU_HAVE_STRTOD_L=0)
  compile "$o/common" "${f[@]}" -std=c++11 -- "$s"/common/*.cpp
  compile "$o/common" "${f[@]}" -- $(ls "$s"/common/*.c 2>/dev/null || true)
  archive libicuuc "$o/common"
  cp -r "$s/common/unicode" "$PREFIX/include/"
  # The data, trimmed to what the text stack loads: break rules and dictionaries,
  # the property files kept out of the library, and the resource bundles' root.
  local dat="$s/data/in/icudt$(sed -n 's/^#define U_ICU_VERSION_MAJOR_NUM \([0-9]*\).*/\1/p' "$s/common/unicode/uvernum.h")l.dat"
  local name keep="$BUILD/icu/remove.txt"
  name=$(basename "$dat" .dat)
  icupkg -l "$dat" | grep -Ev '^(brkitr/.*|uemoji\.icu|ulayout\.icu|uprops\.icu|ucase\.icu|ubidi\.icu|pnames\.icu|nfc\.nrm|nfkc\.nrm|root\.res|res_index\.res|pool\.res)$' >"$keep"
  icupkg -r "$keep" "$dat" "$BUILD/icu/$name.dat" >/dev/null
  # Linked in under ICU's own entry point name, so no data file is looked for.
  local entry=${name%l}_dat
  cat >"$BUILD/icu/data.S" <<EOF
	.section .rdata,"dr"
	.globl $entry
	.balign 16
$entry:
	.incbin "$BUILD/icu/$name.dat"
EOF
  mkdir -p "$o/data"
  "$CC" -c "$BUILD/icu/data.S" -o "$o/data/data.o"
  archive libicudata "$o/data"
  pc icu-uc "$(upstream_of "${WANT[icu]}")" "-licuuc -licudata -ladvapi32" "-DU_STATIC_IMPLEMENTATION"
}

build_libjpeg() {
  cmake_build libjpeg "$BUILD/libjpeg/src" jpeg-static -- -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
  local b="$BUILD/libjpeg/build" s="$BUILD/libjpeg/src"
  cp "$b/libjpeg.a" "$PREFIX/lib/libjpeg.a"
  cp "$b/jconfig.h" "$s/jerror.h" "$s/jmorecfg.h" "$s/jpeglib.h" "$PREFIX/include/"
  pc libjpeg "$(upstream_of "${WANT[libjpeg]}")" "-ljpeg"
}

build_libwebp() {
  cmake_build libwebp "$BUILD/libwebp/src" -- -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
    -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
    -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF
  rm -rf "$PREFIX/share/WebP"
  local v
  v=$(upstream_of "${WANT[libwebp]}")
  pc libwebp "$v" "-lwebp"
  pc libwebpdecoder "$v" "-lwebpdecoder"
  pc libwebpdemux "$v" "-lwebpdemux" "" "libwebp"
}

build_giflib() {
  local s="$BUILD/giflib/src" o="$BUILD/giflib/obj"
  compile "$o" "$OPT" -- "$s"/{dgif_lib,egif_lib,gif_err,gif_font,gif_hash,gifalloc,openbsd-reallocarray,quantize}.c
  archive libgif "$o"
  cp "$s/gif_lib.h" "$PREFIX/include/"
  pc libgif "$(upstream_of "${WANT[giflib]}")" "-lgif"
}

build_onetbb() {
  cmake_build onetbb "$BUILD/onetbb/src" tbb -- -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF \
    -DTBBMALLOC_BUILD=OFF -DTBB_ENABLE_IPO=OFF
  local lib
  lib=$(find "$BUILD/onetbb/build" -name 'libtbb*.a' | head -n1)
  [ -n "$lib" ] || return 1
  # Its objects ask the linker to export their symbols (made for a DLL); a program
  # linking the static library would export them all.
  "$HOST-objcopy" --remove-section=.drectve "$lib" "$PREFIX/lib/libtbb12.a"
  cp -r "$BUILD/onetbb/src/include/tbb" "$BUILD/onetbb/src/include/oneapi" "$PREFIX/include/"
  pc tbb "$(upstream_of "${WANT[onetbb]}")" "-ltbb12"
  # find_package(TBB) reads a config file: one for the static library.
  mkdir -p "$PREFIX/lib/cmake/TBB"
  cat >"$PREFIX/lib/cmake/TBB/TBBConfig.cmake" <<'EOF'
get_filename_component(_tbb_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET TBB::tbb)
  add_library(TBB::tbb STATIC IMPORTED)
  set_target_properties(TBB::tbb PROPERTIES IMPORTED_LOCATION "${_tbb_prefix}/lib/libtbb12.a"
                        INTERFACE_INCLUDE_DIRECTORIES "${_tbb_prefix}/include"
                        INTERFACE_COMPILE_DEFINITIONS "__TBB_NO_IMPLICIT_LINKAGE=1")
endif()
set(TBB_tbb_FOUND TRUE)
unset(_tbb_prefix)
EOF
  echo "set(PACKAGE_VERSION $(upstream_of "${WANT[onetbb]}"))
set(PACKAGE_VERSION_COMPATIBLE TRUE)" >"$PREFIX/lib/cmake/TBB/TBBConfigVersion.cmake"
}

# run NAME : builds one library, timing its CPU use (user+sys of the whole build).
run() {
  local name=$1 log="$BUILD/$1.log"
  if ! /usr/bin/time -f "%U %S" -o "$BUILD/$1.time" bash -c "$(declare -p WANT); $(declare -f); set -euo pipefail; build_$name" \
       >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    say "$name failed (log: $log)"
    return 1
  fi
  local u s
  read -r u s <"$BUILD/$1.time"
  printf '%-9s %6.2f CPU-minutes\n' "$name" "$(echo "($u + $s) / 60" | bc -l)" >>"$PREFIX/build-times.txt"
  say "$name ready"
}
# prune : removes what other keys left in the cache, once this key's prefix is made.
# Runs under the cache lock, so no other build is under way.
prune() {
  local dir name
  local -A keep=()
  while read -r name; do keep[$name]=1; done <"$PREFIX/sources.txt"
  for dir in "$CACHE"/*/; do
    dir=${dir%/}
    name=${dir##*/}
    [ "$name" != "$KEY" ] || continue
    if [[ "$name" =~ ^[0-9a-f]{16}$ ]] && [ -f "$dir/complete" ]; then
      # Taken only when no build holds it; removed while taken.
      if ! (exec 7<"$dir/complete" && flock -n -x 7 && rm -rf "$dir"); then
        say "keeping $dir: a build uses it"
        if [ -f "$dir/sources.txt" ]; then
          while read -r name; do keep[$name]=1; done <"$dir/sources.txt"
        fi
        continue
      fi
      say "removed the prefix $name"
    elif [[ "$name" =~ ^(build-)?[0-9a-f]{16}$ ]]; then
      rm -rf "$dir"
    fi
  done
  for dir in "$CACHE"/sources/*/; do
    [ -d "$dir" ] || continue
    dir=${dir%/}
    name=${dir##*/}
    [ -n "${keep[$name]:-}" ] || rm -rf "$dir"
  done
}

main() {
  setup
  if [ -f "$PREFIX/complete" ]; then
    echo "$PREFIX"
    return 0
  fi
  # One build at a time per cache (a second caller waits, then finds the prefix made).
  mkdir -p "$CACHE"
  exec 9>"$CACHE/lock"
  flock 9
  if [ -f "$PREFIX/complete" ]; then
    echo "$PREFIX"
    return 0
  fi
  say "building into $PREFIX ($JOBS jobs)"
  rm -rf "$PREFIX" "$BUILD"
  mkdir -p "$PREFIX/include" "$PREFIX/lib/pkgconfig" "$BUILD" "$CACHE/sources"
  printf '%s\n' "$KEYTEXT" >"$PREFIX/key.txt"
  write_toolchain
  export CACHE JOBS HOST CC CXX AR OPT ROOT PREFIX BUILD ZLIB_PACKAGE
  # The libraries' own builds look each other up in the prefix only.
  export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH=

  # Fetch and unpack everything first (network), then build.
  build_zlib
  local entry name dev src dir
  for entry in "${LIBS[@]}"; do
    read -r name dev src <<<"$entry"
    dir=$(fetch "$src" "${WANT[$name]}") || exit 1
    unpack "$name" "$dir"
  done

  # HarfBuzz is one long compile unit: it runs beside the others once FreeType is in.
  local status=0 hb
  for name in expat brotli woff2 libpng freetype; do run "$name" || status=1; done
  [ $status -eq 0 ] || die "failed"
  run harfbuzz &
  hb=$!
  for name in icu libjpeg libwebp giflib; do run "$name" || status=1; done
  wait $hb || status=1
  [ $status -eq 0 ] || die "failed"
  # oneTBB is optional: without it the style pool runs on the calling thread.
  if ! run onetbb; then
    say "oneTBB did not build for mingw-w64: the Windows build goes without it"
    rm -f "$PREFIX/lib/pkgconfig/tbb.pc"
  fi

  cat "$PREFIX/build-times.txt" >&2
  touch "$PREFIX/complete"
  rm -rf "$BUILD"
  prune
  echo "$PREFIX"
}

main "$@"; exit $?
