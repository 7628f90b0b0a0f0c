#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the web page into build-web/site/ (Emscripten from Debian's packages): the core
# library as WebAssembly and the page's files, ready for any static web server.
# Then the same as an archive, build-web/bandlauf-web-VERSION.tar.gz.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
# Debian's emcc runs on node and needs Debian's node modules (acorn).
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
if [ ! -f build-web/build.ninja ]; then
  emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG" -DBANDLAUF_BUILD_TESTS=OFF -DBANDLAUF_BUILD_BENCH=OFF -DBANDLAUF_BUILD_UI=OFF
fi
cmake --build build-web --target web_page -j"${BANDLAUF_JOBS:-2}"
# The page as its own archive, bandlauf-web-VERSION.tar.gz of site/ in a folder
# bandlauf-web-VERSION/ (the same bytes for the same files: names sorted, owner and
# times fixed, gzip without name and time).
version=$(sed -n 's/^project(Bandlauf VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 --transform "s,^site,bandlauf-web-$version," \
  -C build-web -cf - site |
  gzip -9n >"build-web/bandlauf-web-$version.tar.gz"
echo "build-web/bandlauf-web-$version.tar.gz"
