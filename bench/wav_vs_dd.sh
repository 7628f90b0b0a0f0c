#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Converting a 32 KiB program (a data-only file of 257 blocks, about 303 s of signal) to
# WAV, against writing the same number of bytes with `dd conv=fsync` (the converter
# flushes its file to disk before it renames it, so dd flushes too). Wall time, the
# runs alternating; medians. With BASELINE_CLI set to another build's bandlauf-cli, that
# one takes its turn as well (before/after in one session) and must write the same file.
# The start-up of bandlauf-cli alone (--help) is timed beside them.
# Usage: bench/wav_vs_dd.sh [BUILD_DIR] [RUNS]   (after a build; writes to a temp dir)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
runs=${2:-21}
cli=$build/cli/bandlauf-cli
base=${BASELINE_CLI:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/bandlauf-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

head -c 32896 /dev/urandom >"$work/big.kcc"
"$cli" wav "$work/big.kcc" "$work/ready.wav"
bytes=$(stat -c %s "$work/ready.wav")

convert() { "$cli" wav "$work/big.kcc" "$work/out.wav"; }
baseline() { "$base" wav "$work/big.kcc" "$work/base.wav"; }
# The program's start alone (loading its libraries), for reading the figures above.
startup() { "$cli" --help >/dev/null; }
synced() { dd if="$work/ready.wav" of="$work/dd.wav" bs=1M conv=fsync status=none; }

tasks=(convert synced startup)
[ -n "$base" ] && tasks+=(baseline)
now() { date +%s%N; }
declare -A times
for ((i = 0; i < runs; i++)); do
  for f in "${tasks[@]}"; do
    s=$(now); $f; e=$(now)
    times[$f]+="$(((e - s) / 1000)) "
  done
done
median() { tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -n | sed -n "$(((runs + 1) / 2))p"; }
cmp -s "$work/out.wav" "$work/ready.wav"
echo "WAV file:               $bytes bytes"
echo "bandlauf-cli wav:       $(median convert) µs (median of $runs)"
echo "dd conv=fsync:          $(median synced) µs"
echo "bandlauf-cli --help:    $(median startup) µs (start-up alone)"
awk -v a="$(median convert)" -v c="$(median synced)" 'BEGIN { printf "ratio to dd:            %.2f\n", a / c }'
if [ -n "$base" ]; then
  cmp "$work/base.wav" "$work/ready.wav"
  echo "baseline wav:           $(median baseline) µs (same bytes)"
  awk -v a="$(median baseline)" -v c="$(median synced)" 'BEGIN { printf "baseline ratio to dd:   %.2f\n", a / c }'
fi
