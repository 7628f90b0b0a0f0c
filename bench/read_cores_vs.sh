#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `bandlauf-cli read` of two builds taking turns on 4 and 2 cores (taskset), against
# `sox FILE -n stat`: recordings made by the encoder as in bench/read_cores.sh (random
# 32 KiB memory dumps, "Z9001", volume 4), 44.1 kHz 16-bit mono WAV. ROUNDS rounds (7 by
# default), each runs sox and both builds on 4 and on 2 cores; per build and core count
# the median wall time, processor time (user + system), system time and page faults,
# and the ratios from the same run. Checks that both builds give the same JSON.
#   bench/read_cores_vs.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [MINUTES...]   (default 10 60)
set -euo pipefail
rounds=${ROUNDS:-7}
before_dir=$1
shift
source "$(dirname "${BASH_SOURCE[0]}")/recording_dumps.sh"
before="$here/$before_dir/cli/bandlauf-cli"
[ -x "$before" ] || { echo "bandlauf-cli fehlt in $before_dir" >&2; exit 1; }
# Both programs copied, so that a build meanwhile changes neither.
cp "$before" "$work/before"; cp "$cli" "$work/after"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Wall seconds (to the microsecond), user + system, system seconds and page faults of
# one run, appended to $work/$1.
run() {  # name command...
  local name=$1; shift
  local start=$EPOCHREALTIME
  /usr/bin/time -f "%U %S %R" -o "$work/t" "$@" >"$work/out.json" 2>/dev/null || true
  local end=$EPOCHREALTIME
  read -r user sys faults <"$work/t"
  awk -v s="$start" -v e="$end" -v u="$user" -v y="$sys" -v f="$faults" \
    'BEGIN { printf "%.4f %.2f %.2f %d\n", e - s, u + y, y, f }' >>"$work/$name"
}
col() { cut -d' ' -f"$2" "$work/$1" | median; }

echo "Maschine: $(nproc) Prozessoren, Last vorher: $(cut -d' ' -f1-3 /proc/loadavg)"; echo
echo "| recording | cores | sox stat | wall before / after | after / before | before / sox | after / sox | processor before / after | system before / after | page faults before / after |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for minutes in "${lengths[@]}"; do
  dumps_for "$minutes"
  rec="$work/rec.wav"
  sox "${parts[@]}" -r 44100 -b 16 "$rec"
  seconds=$(soxi -D "$rec")
  rm -f "$work"/sox "$work"/{b,a}{4,2}
  cat "$rec" >/dev/null  # into the page cache
  for ((r = 0; r < rounds; ++r)); do
    run sox sox "$rec" -n stat
    for cores in 4 2; do
      rm -rf "$work/o"; run "b$cores" taskset -c 0-$((cores - 1)) "$work/before" read "$rec" -o "$work/o" -j "$cores" --json
      mv "$work/out.json" "$work/before.json"
      rm -rf "$work/o"; run "a$cores" taskset -c 0-$((cores - 1)) "$work/after" read "$rec" -o "$work/o" -j "$cores" --json
      cmp -s "$work/out.json" "$work/before.json" || { echo "read: andere JSON als vorher" >&2; exit 1; }
    done
  done
  s=$(col sox 1)
  for cores in 4 2; do
    b=$(col "b$cores" 1); a=$(col "a$cores" 1)
    awk -v len="$seconds" -v c="$cores" -v s="$s" -v b="$b" -v a="$a" \
      -v bc="$(col "b$cores" 2)" -v ac="$(col "a$cores" 2)" -v by="$(col "b$cores" 3)" -v ay="$(col "a$cores" 3)" \
      -v bf="$(col "b$cores" 4)" -v af="$(col "a$cores" 4)" \
      'BEGIN { printf "| %d:%02d min | %d | %.3f s | %.3f / %.3f s | %.2f | %.2f | %.2f | %.2f / %.2f s | %.2f / %.2f s | %d / %d |\n",
               int(len / 60), int(len % 60), c, s, b, a, a / b, b / s, a / s, bc, ac, by, ay, bf, af }'
  done
done
echo
echo "Last nachher: $(cut -d' ' -f1-3 /proc/loadavg)"
