#!/usr/bin/env bash
# Fetches the distributed stylesheet of the bootstrap@5 npm package into the build tree
# (never committed). Usage: fetch-bootstrap.sh [build dir]  (default: build)
# The real-world parse test and the benchmark read <build dir>/frelm-data/bootstrap.css.
set -euo pipefail
BUILD_DIR="${1:-build}"
OUT="$BUILD_DIR/frelm-data"
mkdir -p "$OUT"
if [ -s "$OUT/bootstrap.css" ]; then exit 0; fi
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
VERSION="$(tr -d ' \n' < "$(dirname "$0")/bootstrap-version.txt")"
( cd "$TMP" && npm pack "bootstrap@$VERSION" --silent >/dev/null )
tar -xzf "$TMP"/bootstrap-*.tgz -C "$TMP" package/dist/css/bootstrap.css
cp "$TMP/package/dist/css/bootstrap.css" "$OUT/bootstrap.css"
