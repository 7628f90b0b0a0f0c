#!/usr/bin/env bash
# Runs the test suite under AddressSanitizer + UndefinedBehaviorSanitizer, the player
# and batch tests under ThreadSanitizer, and the fuzz targets for a bounded time.
# Each kind has its own build folder (build-asan, build-tsan, build-fuzz).
#   FUZZ_SECONDS  seconds per fuzz target (default 60)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

configure() {  # folder, extra cmake arguments...
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBANDLAUF_BUILD_BENCH=OFF "$@" >/dev/null
  fi
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure build-asan -DBANDLAUF_SANITIZE=address
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$here/scripts/with-pulse.sh" ctest --output-on-failure -j"$jobs")

# The sound server library is not instrumented, so ThreadSanitizer would report its own
# locking; the player and the live sink are checked on the scripted device instead,
# and encoders running on several threads at once; the batch tests run bandlauf-cli
# with several worker threads.
echo "== ThreadSanitizer (player, live sink, encoders on threads, batch conversion)"
configure build-tsan -DBANDLAUF_SANITIZE=thread -DBANDLAUF_BUILD_UI=OFF
cmake --build build-tsan -j"$jobs"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure -j"$jobs" -L 'audio|threads|batch')

echo "== Fuzzing (${fuzz_seconds} s per target)"
CC=clang CXX=clang++ configure build-fuzz -DBANDLAUF_FUZZ=ON -DBANDLAUF_BUILD_UI=OFF -DBANDLAUF_BUILD_TESTS=OFF
cmake --build build-fuzz -j"$jobs"
for target in tape; do
  work=build-fuzz/corpus-$target
  mkdir -p "$work"
  log=build-fuzz/fuzz-$target.log
  status=0
  "build-fuzz/tests/fuzz/${target}_fuzz" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    -artifact_prefix=build-fuzz/ "$work" "tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  grep -E '^stat::number_of_executed_units|^Done' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "Fuzzing ${target}: Fehler gefunden (Eingabe in build-fuzz/)" >&2
    exit 1
  fi
done
