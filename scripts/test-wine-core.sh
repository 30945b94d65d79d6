#!/usr/bin/env bash
# The launcher core's update table in the Windows build, under Wine, against
# release folders served from this side over HTTP and HTTPS on localhost. The
# prefix is made to trust the server's test CA by a small helper first.
# Usage: scripts/test-wine-core.sh PLAIN_BUILD_DIR MINGW_BUILD_DIR
# (WINEPREFIX and the other Wine settings come from the caller.)
set -euo pipefail
plain=$1
mingw=$2

work=$(mktemp -d)
ready="$work/server.env"
"$plain/trovane_launcher/launcher_wine_release_server" "$ready" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 1 300); do
  [ -f "$ready" ] && break
  sleep 0.1
done
if [ ! -f "$ready" ]; then
  echo "test-wine-core: the release server did not start" >&2
  exit 1
fi
ca=$(sed -n 's/^ca=//p' "$ready")
wine "$mingw/trovane_launcher/launcher_wine_add_ca.exe" "$(winepath -w "$ca")"
TROVANE_WINE_SERVER_FILE=$(winepath -w "$ready") \
  wine "$mingw/trovane_launcher/launcher_wine_update_test.exe"
