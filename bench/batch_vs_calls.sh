#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Converting 300 small tape files to WAV in one batch call (default -j, and -j 1)
# against 300 separate calls, one after the other and as many at once as there are processors;
# plus the peak memory of the batch call.
# Usage: bench/batch_vs_calls.sh [BUILD_DIR] [RUNS] [FILES]   (after a build; temp dir)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
runs=${2:-5}
files=${3:-300}
cli=$build/cli/bandlauf-cli
work=$(mktemp -d "${TMPDIR:-/tmp}/bandlauf-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Data-only files of 128 header bytes and 128..1280 data bytes (2 to 11 blocks).
mkdir "$work/in"
for ((i = 0; i < files; i++)); do
  head -c $((128 + 128 * (1 + i % 10))) /dev/urandom >"$work/in/p$i.kcc"
done

batch() { rm -rf "$work/batch"; "$cli" wav "$work"/in/*.kcc -o "$work/batch"; }
batch_one() { rm -rf "$work/batch1"; "$cli" wav "$work"/in/*.kcc -o "$work/batch1" -j 1; }
calls() {
  rm -rf "$work/calls"; mkdir "$work/calls"
  local f n
  for f in "$work"/in/*.kcc; do n=${f##*/}; "$cli" wav "$f" "$work/calls/${n%.kcc}.wav"; done
}
parallel_calls() {
  rm -rf "$work/xargs"; mkdir "$work/xargs"
  printf '%s\n' "$work"/in/*.kcc |
    xargs -P "$(nproc)" -I{} sh -c 'n=${1##*/}; exec "$2" wav "$1" "$3/${n%.kcc}.wav"' _ {} "$cli" "$work/xargs"
}

# They take turns, so that a change of load on the machine hits all of them.
now() { date +%s%N; }
declare -A times
for ((i = 0; i < runs; i++)); do
  for run in batch batch_one calls parallel_calls; do
    s=$(now); $run; e=$(now)
    times[$run]+="$(((e - s) / 1000000)) "
  done
done
median() { tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -n | sed -n "$(((runs + 1) / 2))p"; }
b=$(median batch)
b1=$(median batch_one)
c=$(median calls)
p=$(median parallel_calls)
diff -r "$work/batch" "$work/calls" >/dev/null
diff -r "$work/batch" "$work/batch1" >/dev/null
diff -r "$work/batch" "$work/xargs" >/dev/null

peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
echo "Dateien:                 $files ($(du -sk "$work/batch" | cut -f1) KiB WAV), -j Vorgabe $(nproc)"
echo "ein Aufruf (Stapel):     $b ms (Median aus $runs)"
echo "ein Aufruf mit -j 1:     $b1 ms"
echo "$files Aufrufe nacheinander: $c ms"
echo "$files Aufrufe, $(nproc) zugleich: $p ms"
awk -v b="$b" -v c="$c" -v p="$p" 'BEGIN { printf "Verhältnis Stapel/nacheinander: %.2f\nVerhältnis Stapel/zugleich:     %.2f\n", b / c, b / p }'
rm -rf "$work/batch"
echo "Spitzenspeicher Stapel:  $(peak "$cli" wav "$work"/in/*.kcc -o "$work/batch") KiB"
echo "Spitzenspeicher einzeln: $(peak "$cli" wav "$work/in/p9.kcc" "$work/one.wav") KiB"
