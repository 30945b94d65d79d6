#!/usr/bin/env bash
# Installs every build and test dependency (Debian 12) and fetches the embedded
# Outfit fonts from the npm registry into the build tree. Safe to run again:
# it only calls apt-get when a package is missing.
set -euo pipefail

BUILD_DIR="${1:-build}"

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libcurl4-openssl-dev libzip-dev zipcmp zipmerge ziptool libssl-dev nlohmann-json3-dev
  libharfbuzz-dev libfreetype-dev libstb-dev libicu-dev libfontconfig-dev
  libpng-dev libjpeg62-turbo-dev libwebp-dev libgif-dev libwoff-dev zlib1g-dev libtbb-dev
  libx11-dev libxi-dev libxcursor-dev libxext-dev libxtst-dev libxrender-dev
  libgl-dev libgl1-mesa-dri libglx-mesa0 mesa-utils
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth xdotool x11-utils x11-apps imagemagick
  mingw-w64 wine wine64
  fonts-dejavu-core fonts-noto-color-emoji fonts-tlwg-loma-ttf python3-fonttools
  unzip zip curl openssl procps python3 xdg-utils
  libxml2-dev
  zenity
  libexpat1-dev
  python3-brotli
  webp
  libjpeg-turbo-progs
  woff2
  librsvg2-bin
  bc
  libz-mingw-w64-dev
  dpkg-dev icu-devtools nasm time
  liblitehtml-dev
  libcairo2-dev
  clang libclang-rt-14-dev lld
  dpkg-dev debian-archive-keyring
)
# Node.js may come from elsewhere (its own npm included); only ask Debian when missing.
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Embedded fonts: Outfit 400 and 600 from the npm registry, never committed. Each must
# match its SHA-256 sum below, so a changed download fails here.
FONT_SUMS=(
  "f24945365147c9e783e91d8649959b59be6b00c9ee4ecd2f6b33afbb2dd871fe  Outfit_400Regular.ttf"
  "030d373c4e2a67d5e922a2694e1eaab3b9f1208f1301dba94a70bdebf52c1efa  Outfit_600SemiBold.ttf"
)
FONT_DIR="$BUILD_DIR/fonts"
fonts_match() { (cd "$1" && printf '%s\n' "${FONT_SUMS[@]}" | sha256sum --check --status 2>/dev/null); }
if ! fonts_match "$FONT_DIR" 2>/dev/null; then
  mkdir -p "$FONT_DIR"
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent @expo-google-fonts/outfit@0.4.3 >/dev/null && tar xzf ./*.tgz)
  mkdir "$tmp/fonts"
  find "$tmp/package" -name 'Outfit_400Regular.ttf' -exec cp {} "$tmp/fonts/" \;
  find "$tmp/package" -name 'Outfit_600SemiBold.ttf' -exec cp {} "$tmp/fonts/" \;
  if ! fonts_match "$tmp/fonts"; then
    echo "install-deps: the Outfit fonts of @expo-google-fonts/outfit@0.4.3 are missing or do not match their SHA-256 sums:" >&2
    (cd "$tmp/fonts" && printf '%s\n' "${FONT_SUMS[@]}" | sha256sum --check 2>&1 | sed 's/^/  /') >&2 || true
    rm -rf "$tmp"
    exit 1
  fi
  cp "$tmp/fonts/"*.ttf "$FONT_DIR/"
  rm -rf "$tmp"
fi
