#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Speed and peak memory of `bandlauf-cli read` on long recordings made by the encoder:
# random 32 KiB memory dumps (257 blocks each, so the block numbers wrap; each its own
# file, "Z9001" timing, volume 4) one after another, joined and resampled to 44.1 kHz
# 16-bit mono by sox; then, when it is built, the recovery tables of
# bench/decode_recovery. One reader (-j 1; bench/read_cores.sh reads on every core).
# Prints one Markdown table row per length.
#   bench/read_speed.sh [BUILD_DIR] [MINUTES...]
#     default build, 10 and 60 minutes (rounded to whole dumps of about 4.6 minutes)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/recording_dumps.sh"

echo "| recording | files (blocks) | wall | user+sys | x real time (processor) | x real time (wall) | peak RSS |"
echo "|---|---|---|---|---|---|---|"
# Each length twice: dumps all through, and one dump followed by silence (the same
# samples to read, but only 257 blocks to keep).
for row in "${lengths[@]}" "${lengths[@]/%/:silence}"; do
  minutes=${row%:silence}
  recording="$work/aufnahme-$minutes.wav"
  if [ "$row" = "$minutes" ]; then
    dumps_for "$minutes"
    sox "${parts[@]}" -r 44100 -b 16 "$recording"
  else
    count=1
    sox "$work/dump1.wav" -r 44100 -b 16 "$recording" pad 0 "$(awk -v m="$minutes" -v d="$dump_seconds" 'BEGIN { print m * 60 - d }')"
  fi
  seconds=$(soxi -D "$recording")
  rm -rf "$work/out"
  # Twice: the first run brings the recording into the page cache.
  for run in 1 2; do
    status=0
    /usr/bin/time -f "%U %S %e %M" -o "$work/time" "$cli" read "$recording" -o "$work/out-$run" -j 1 --json \
      >"$work/read.json" 2>"$work/summary" || status=$?
  done
  [ "$status" -eq 0 ] || { tail -n 5 "$work/summary" >&2; echo "read: Rückgabewert $status" >&2; exit 1; }
  found=$(python3 -c 'import json,sys; f=json.load(open(sys.argv[1]))["files"]; print(len(f), sum(len(x["blocks"]) for x in f), all(x["ok"] for x in f))' "$work/read.json")
  read -r files blocks allok <<<"$found"
  [ "$allok" = True ] && [ "$files" -eq "$count" ] || { echo "read: $files von $count Dateien, nicht alle fehlerfrei" >&2; exit 1; }
  read -r user sys wall rss <"$work/time"
  sil=""; [ "$row" = "$minutes" ] || sil=", one dump, then silence"
  awk -v sil="$sil" -v len="$seconds" -v f="$files" -v b="$blocks" -v u="$user" -v s="$sys" -v w="$wall" -v m="$rss" \
    'BEGIN { printf "| %d:%02d min%s | %d (%d) | %.2f s | %.2f s | %.0fx | %.0fx | %.1f MiB |\n",
             int(len / 60), int(len % 60), sil, f, b, w, u + s, len / (u + s), len / w, m / 1024 }'
  rm -rf "$work/out-1" "$work/out-2" "$recording"
done

recovery="$here/$build/bench/decode_recovery"
if [ -x "$recovery" ]; then
  echo
  "$recovery"
fi
