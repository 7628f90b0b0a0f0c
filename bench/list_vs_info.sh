#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Showing the content of the longest machine program (a memory dump of 60 KiB: about
# 45,000 instructions) with `bandlauf-cli list`, as text and as JSON, against `info` of
# the same file (loading it and printing its header); plus the peak memory of each.
# Usage: bench/list_vs_info.sh [BUILD_DIR] [RUNS]   (after a build; writes to a temp dir)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
runs=${2:-15}
cli=$build/cli/bandlauf-cli
work=$(mktemp -d "${TMPDIR:-/tmp}/bandlauf-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Random bytes whose first fails the name test: a memory dump from 0300H.
{ printf '\001'; head -c 61439 /dev/urandom; } >"$work/dump.bin"

listing() { "$cli" list "$work/dump.bin" >/dev/null; }
json() { "$cli" list --json "$work/dump.bin" >/dev/null; }
header() { "$cli" info "$work/dump.bin" >/dev/null; }

# They take turns, so that a change of load on the machine hits all of them.
now() { date +%s%N; }
declare -A times
for ((i = 0; i < runs; i++)); do
  for f in listing json header; do
    s=$(now); $f; e=$(now)
    times[$f]+="$(((e - s) / 1000)) "
  done
done
median() { tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -n | sed -n "$(((runs + 1) / 2))p"; }
list=$(median listing)
listJson=$(median json)
info=$(median header)

peak() { /usr/bin/time -v "$cli" "$@" "$work/dump.bin" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
echo "Zeilen:               $("$cli" list "$work/dump.bin" | wc -l)"
echo "list:                 $list µs (Median aus $runs)"
echo "list --json:          $listJson µs (Median aus $runs)"
echo "info:                 $info µs (Median aus $runs)"
awk -v a="$list" -v b="$listJson" -v c="$info" 'BEGIN { printf "Verhältnis list/info: %.2f\nVerhältnis json/info: %.2f\n", a / c, b / c }'
echo "Spitzenspeicher:      list $(peak list) KiB, list --json $(peak list --json) KiB, info $(peak info) KiB"
