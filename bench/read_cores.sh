#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `bandlauf-cli read` on every core against one, and against what merely decoding the
# file costs (`sox FILE -n stat`): recordings made by the encoder (random 32 KiB memory
# dumps, "Z9001", volume 4, one after another) at 22.05, 44.1 and 48 kHz 16-bit mono
# WAV and as 44.1 kHz FLAC. The runs of one recording alternate (sox, -j 1, the default,
# 4 and 2 cores by taskset), ROUNDS rounds; each figure is the median wall time, and the
# ratios come from the same run. Prints one Markdown table row per recording, and checks
# that every way gives the same JSON.
#   bench/read_cores.sh [BUILD_DIR] [MINUTES...]   (default: build, 10 and 60)
set -euo pipefail
rounds=${ROUNDS:-3}
source "$(dirname "${BASH_SOURCE[0]}")/recording_dumps.sh"

# Wall seconds and peak RSS (KiB) of one command, into $work/t.
timed() { /usr/bin/time -f "%e %M" -o "$work/t" "$@" >"$work/out.json" 2>/dev/null || true; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "Maschine: $(nproc) Prozessoren, Last vorher: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| recording | sox stat | read -j 1 | read (all) | read, 4 cores | read, 2 cores | -j 1 / sox | all / sox | 4 cores / sox | 2 cores / sox | all / -j 1 | peak RSS -j 1 / all |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
for minutes in "${lengths[@]}"; do
  dumps_for "$minutes"
  sox "${parts[@]}" "$work/joined.wav"
  for kind in 22050 44100 48000 flac; do
    if [ "$kind" = flac ]; then rec="$work/rec.flac"; sox "$work/joined.wav" -r 44100 -b 16 "$rec"
    else rec="$work/rec.wav"; sox "$work/joined.wav" -r "$kind" -b 16 "$rec"; fi
    seconds=$(soxi -D "$rec")
    : >"$work/sox"; : >"$work/one"; : >"$work/all"; : >"$work/four"; : >"$work/two"
    cat "$rec" >/dev/null  # into the page cache
    for ((r = 0; r < rounds; ++r)); do
      timed sox "$rec" -n stat; cut -d' ' -f1 "$work/t" >>"$work/sox"
      rm -rf "$work/o"; timed "$cli" read "$rec" -o "$work/o" -j 1 --json; cat "$work/t" >>"$work/one"; mv "$work/out.json" "$work/one.json"
      rm -rf "$work/o"; timed "$cli" read "$rec" -o "$work/o" --json; cat "$work/t" >>"$work/all"; cmp -s "$work/out.json" "$work/one.json" || { echo "read: andere JSON als mit -j 1" >&2; exit 1; }
      rm -rf "$work/o"; timed taskset -c 0-3 "$cli" read "$rec" -o "$work/o" -j 4 --json; cut -d' ' -f1 "$work/t" >>"$work/four"
      rm -rf "$work/o"; timed taskset -c 0-1 "$cli" read "$rec" -o "$work/o" -j 2 --json; cut -d' ' -f1 "$work/t" >>"$work/two"
    done
    s=$(median <"$work/sox"); o=$(cut -d' ' -f1 "$work/one" | median); a=$(cut -d' ' -f1 "$work/all" | median)
    f=$(median <"$work/four"); t=$(median <"$work/two")
    mo=$(cut -d' ' -f2 "$work/one" | median); ma=$(cut -d' ' -f2 "$work/all" | median)
    label="$kind Hz"; [ "$kind" = flac ] && label="FLAC 44100 Hz"
    awk -v len="$seconds" -v l="$label" -v s="$s" -v o="$o" -v a="$a" -v f="$f" -v t="$t" -v mo="$mo" -v ma="$ma" \
      'BEGIN { printf "| %d:%02d min, %s | %.2f s | %.2f s | %.2f s | %.2f s | %.2f s | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f / %.0f MiB |\n",
               int(len / 60), int(len % 60), l, s, o, a, f, t, o / s, a / s, f / s, t / s, a / o, mo / 1024, ma / 1024 }'
  done
done
echo
echo "Last nachher: $(cut -d' ' -f1-3 /proc/loadavg)"
