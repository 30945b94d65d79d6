#!/usr/bin/env bash
# Fetches the distributed stylesheet of the bootstrap@5 npm package into the build tree
# (never committed). Usage: fetch-bootstrap.sh [build dir]  (default: build)
# The real-world parse test and the benchmark read <build dir>/frelm-data/bootstrap.css.
# The file must match the SHA-256 sum in bootstrap.css.sha256 beside this script: a
# changed download fails here rather than in the comparison with Chromium.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
BUILD_DIR="${1:-build}"
OUT="$BUILD_DIR/frelm-data"
EXPECTED="$(cut -d' ' -f1 < "$HERE/bootstrap.css.sha256")"
matches() { [ -s "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$EXPECTED" ]; }
mkdir -p "$OUT"
if matches "$OUT/bootstrap.css"; then exit 0; fi
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
VERSION="$(tr -d ' \n' < "$HERE/bootstrap-version.txt")"
( cd "$TMP" && npm pack "bootstrap@$VERSION" --silent >/dev/null )
tar -xzf "$TMP"/bootstrap-*.tgz -C "$TMP" package/dist/css/bootstrap.css
if ! matches "$TMP/package/dist/css/bootstrap.css"; then
  echo "fetch-bootstrap.sh: bootstrap@$VERSION dist/css/bootstrap.css does not match its SHA-256 sum" >&2
  echo "  expected $EXPECTED ($HERE/bootstrap.css.sha256)" >&2
  echo "  got      $(sha256sum "$TMP/package/dist/css/bootstrap.css" | cut -d' ' -f1)" >&2
  exit 1
fi
cp "$TMP/package/dist/css/bootstrap.css" "$OUT/bootstrap.css"
