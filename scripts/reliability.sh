#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the test suite under AddressSanitizer + UndefinedBehaviorSanitizer, the player,
# encoder and batch tests under ThreadSanitizer, and the fuzz targets briefly.
# Each kind has its own build folder (build-asan, build-tsan, build-fuzz).
#   --long        fuzz to a number of executions instead: 10 million each for the
#                 loader and the header edits, 1 million for the encoder, 100 000 for
#                 the saves through the file system, blocks into files and reading
#                 recordings
#   --fuzz-only   skip the sanitizer runs of the test suite
#   FUZZ_SECONDS  seconds for all fuzz targets together in the brief run (default 60)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
long=0
fuzz_only=0
for arg in "$@"; do
  case $arg in
    --long) long=1 ;;
    --fuzz-only) fuzz_only=1 ;;
    *) echo "Aufruf: $0 [--long] [--fuzz-only]" >&2; exit 2 ;;
  esac
done

configure() {  # folder, extra cmake arguments...
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBANDLAUF_BUILD_BENCH=OFF "$@" >/dev/null
  fi
}

if [ "$fuzz_only" -eq 0 ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
  configure build-asan -DBANDLAUF_SANITIZE=address
  cmake --build build-asan -j"$jobs"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$here/scripts/with-pulse.sh" ctest --output-on-failure -j"$jobs")

  # The sound server library is not instrumented, so ThreadSanitizer would report its own
  # locking; the player and the live sink are checked on the scripted device instead,
  # and encoders running on several threads at once; the batch tests run bandlauf-cli
  # with several worker threads; a recording read in pieces hands them in from several
  # threads, and `read -j` decodes while its pieces are read.
  echo "== ThreadSanitizer (player, live sink, encoders on threads, batch conversion, reading in pieces)"
  configure build-tsan -DBANDLAUF_SANITIZE=thread -DBANDLAUF_BUILD_UI=OFF
  cmake --build build-tsan -j"$jobs"
  (cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --output-on-failure -j"$jobs" -L 'audio|threads|batch')
  (cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --output-on-failure -j"$jobs" -R '^PieceReading\.|^ReadCli\.ManyThreads')

fi

# Each target with its executions in the long run; the brief run splits its time evenly.
fuzz_targets=(
  "loader 10000000"
  "edits 10000000"
  "encoder 1000000"
  "tape 100000"
  "files 100000"
  "read 100000"
  "piece 100000"
  "content 100000"
)
if [ "$long" -eq 1 ]; then
  echo "== Fuzzing (long run: a set number of executions per target)"
else
  echo "== Fuzzing (${fuzz_seconds} s for all targets)"
fi
CC=clang CXX=clang++ configure build-fuzz -DBANDLAUF_FUZZ=ON -DBANDLAUF_BUILD_UI=OFF -DBANDLAUF_BUILD_TESTS=OFF
cmake --build build-fuzz -j"$jobs"
# A quarantine of 16 MiB still holds the memory freed by thousands of inputs; sparing
# the page faults of the default 256 MiB makes the in-memory targets 1.2-1.5 times as fast.
export ASAN_OPTIONS=quarantine_size_mb=16
for entry in "${fuzz_targets[@]}"; do
  read -r target runs <<<"$entry"
  work=build-fuzz/corpus-$target
  mkdir -p "$work"
  log=build-fuzz/fuzz-$target.log
  if [ "$long" -eq 1 ]; then
    limit=(-runs="$runs")
  else
    seconds=$(( fuzz_seconds / ${#fuzz_targets[@]} ))
    limit=(-max_total_time=$(( seconds > 1 ? seconds : 1 )))
  fi
  status=0
  start=$(date +%s)
  "build-fuzz/tests/fuzz/${target}_fuzz" "${limit[@]}" -print_final_stats=1 \
    -artifact_prefix=build-fuzz/ "$work" "tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  echo "${target}_fuzz: $(( $(date +%s) - start )) s"
  grep -E '^stat::number_of_executed_units|^Done' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "Fuzzing ${target}: Fehler gefunden (Eingabe in build-fuzz/)" >&2
    exit 1
  fi
done
