#!/usr/bin/env bash
# Builds the player's tests with ThreadSanitizer into build-tsan/ and runs them.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
if [ ! -f build-tsan/build.ninja ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBANDLAUF_SANITIZE=thread \
    -DBANDLAUF_BUILD_UI=OFF -DBANDLAUF_BUILD_BENCH=OFF >/dev/null
fi
cmake --build build-tsan -j"$(nproc)" --target audio_player_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/audio/audio_player_tests --gtest_brief=1
