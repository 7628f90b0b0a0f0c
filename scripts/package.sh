#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package and the web page's archive from a clean clone of the
# committed sources (HEAD): a release build with Debian's hardening flags
# (dpkg-buildflags), cpack -G DEB, lintian and appstreamcli on the result, then
# scripts/build-web.sh. Both land in dist/ (or the folder given):
# bandlauf_VERSION-1_amd64.deb and bandlauf-web-VERSION.tar.gz.
#
#   scripts/package.sh [--ohne-web] [ORDNER]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
web=1
if [ "${1:-}" = "--ohne-web" ]; then
  web=0
  shift
fi
out=$(realpath -m "${1:-$here/dist}")
"$here/scripts/deps.sh"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git clone -q --no-checkout "$here" "$work/src"
git -C "$work/src" checkout -q "$(git -C "$here" rev-parse HEAD)"
if [ -n "$(git -C "$here" status --porcelain)" ]; then
  echo "Hinweis: nicht eingecheckte Änderungen kommen nicht ins Paket." >&2
fi
cd "$work/src"

# Debian's hardening: fortified functions, stack protector, read-only relocations; for
# this build only (CMake takes them when it configures), not for the web page's.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" \
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBANDLAUF_BUILD_TESTS=OFF -DBANDLAUF_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j"$(nproc)"
(cd build-release && cpack -G DEB)
deb=$(ls build-release/bandlauf_*_amd64.deb)
lintian --fail-on error,warning "$deb"
appstreamcli validate --no-net build-release/packaging/*.metainfo.xml
cp "$deb" "$out/"
echo "$out/$(basename "$deb"): $(stat -c %s "$deb") Bytes"

if [ "$web" -eq 1 ]; then
  BANDLAUF_JOBS=$(nproc) scripts/build-web.sh >/dev/null
  cp build-web/bandlauf-web-*.tar.gz "$out/"
  echo "$out/$(basename build-web/bandlauf-web-*.tar.gz)"
fi
