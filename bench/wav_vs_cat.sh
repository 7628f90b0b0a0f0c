#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Converting a 32 KiB data-only file (257 blocks, about 303 s of signal) to WAV, against
# writing the same number of bytes with one plain cat of a ready file; plus the peak
# memory of the conversion for that tape and for a one-block tape.
# Usage: bench/wav_vs_cat.sh [BUILD_DIR] [RUNS]   (after a build; writes to a temp dir)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
runs=${2:-15}
cli=$build/cli/bandlauf-cli
work=$(mktemp -d "${TMPDIR:-/tmp}/bandlauf-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# 128 header bytes and 32 KiB of data: block-less, 257 blocks.
head -c 32896 /dev/urandom >"$work/big.kcc"
head -c 128 /dev/urandom >"$work/small.kcc"
"$cli" wav "$work/big.kcc" "$work/ready.wav"
bytes=$(stat -c %s "$work/ready.wav")

convert() { "$cli" wav "$work/big.kcc" "$work/out.wav"; }
plain() { cat "$work/ready.wav" >"$work/cat.wav"; }
# The same copy flushed to disk, as the converter does before it renames its file.
synced() { dd if="$work/ready.wav" of="$work/dd.wav" bs=1M conv=fsync status=none; }

# The three take turns, so that a change of load on the machine hits all of them.
now() { date +%s%N; }
declare -A times
for ((i = 0; i < runs; i++)); do
  for f in convert plain synced; do
    s=$(now); $f; e=$(now)
    times[$f]+="$(((e - s) / 1000)) "
  done
done
median() { tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -n | sed -n "$(((runs + 1) / 2))p"; }
conv=$(median convert)
copy=$(median plain)
sync=$(median synced)
cmp -s "$work/out.wav" "$work/ready.wav"

peak() { /usr/bin/time -v "$cli" wav "$1" "$work/mem.wav" 2>&1 | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
echo "WAV-Datei:            $bytes Bytes ($(((bytes - 44) / 22050)) s Signal)"
echo "bandlauf-cli wav:     $conv µs (Median aus $runs)"
echo "cat derselben Größe:  $copy µs (Median aus $runs)"
echo "dd conv=fsync:        $sync µs (Median aus $runs)"
awk -v a="$conv" -v b="$copy" -v c="$sync" 'BEGIN { printf "Verhältnis zu cat:    %.2f\nVerhältnis zu dd:     %.2f\n", a / b, a / c }'
echo "Spitzenspeicher:      $(peak "$work/big.kcc") KiB (257 Blöcke), $(peak "$work/small.kcc") KiB (1 Block)"
