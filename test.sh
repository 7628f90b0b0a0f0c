#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, checks that the core links alone, and runs every
# test: the suite against a private PulseAudio server (scripts/with-pulse.sh), the live
# tests once more against a private PipeWire stack (scripts/with-pipewire.sh), then the
# sanitizer runs and the fuzzers (scripts/reliability.sh), and the web page's tests in a
# real browser (scripts/web-test.sh).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
# The core on its own first: a program linked with the core library alone, and the check
# that the core needs no file system, threads, sound server or audio library.
(cd "$here/build" && ctest --output-on-failure -R '^core_')
(cd "$here/build" && "$here/scripts/with-pulse.sh" ctest --output-on-failure -j"$(nproc)")
# On a busy machine a PipeWire graph now and then drops a whole period of every stream
# (paplay's as well; no client is told): a live test that fails here gets one more try.
(cd "$here/build" && "$here/scripts/with-pipewire.sh" ctest --output-on-failure -L pulse --repeat until-pass:2)
"$here/scripts/reliability.sh"
# The web page in headless chromium (builds it with Emscripten first).
"$here/scripts/web-test.sh"
