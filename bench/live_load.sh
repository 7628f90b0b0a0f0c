#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Does the live output reach the sink without a gap while the machine is busy?
# Plays about 24 s of signal with `bandlauf-cli play` while N busy processes per core
# spin, records the null sink's monitor and compares it with the WAV file of the same
# signal. One line per load: exit code, seconds from the end of the signal to the end
# of the process, and whether the recording equals the WAV samples.
#   bench/live_load.sh [BUILD_DIR] [SERVER] [LOADS...]
#     SERVER pulse (default) or pipewire; LOADS busy processes per core (2 5 10 20)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
server=${2:-pulse}
shift $(( $# < 2 ? $# : 2 ))
loads=("$@")
[ ${#loads[@]} -gt 0 ] || loads=(2 5 10 20)
cli="$here/$build/cli/bandlauf-cli"
[ -x "$cli" ] || { echo "bandlauf-cli fehlt: erst ./scripts/build.sh" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 1800 bytes 0xFF as a memory dump: 15 blocks, "Z9001" timing, 24.3 s of signal.
head -c 1800 /dev/zero | tr '\0' '\377' >"$work/band.bin"
"$cli" wav "$work/band.bin" "$work/band.wav"

"$here/scripts/with-$server.sh" bash -c '
  cli=$1; work=$2; shift 2
  cores=$(nproc)
  for load in "$@"; do
    parec --raw --format=u8 --rate=22050 --channels=1 --latency-msec=10 -d "$BANDLAUF_TEST_SINK.monitor" \
      >"$work/rec.raw" & rec=$!
    sleep 0.5
    busy=()
    for _ in $(seq $((load * cores))); do timeout 60 sh -c "while :; do :; done" & busy+=($!); done
    start=$(date +%s.%N)
    set +e
    timeout 45 "$cli" play "$work/band.bin" 2>"$work/err"
    rc=$?
    set -e
    end=$(date +%s.%N)
    kill "${busy[@]}" 2>/dev/null || true
    wait "${busy[@]}" 2>/dev/null || true
    sleep 0.5
    kill "$rec"; wait "$rec" 2>/dev/null || true
    python3 - "$work/band.wav" "$work/rec.raw" "$load" "$rc" "$start" "$end" "$work/err" <<"EOF"
import sys
wav = open(sys.argv[1], "rb").read()[44:]
rec = open(sys.argv[2], "rb").read()
load, rc, start, end = sys.argv[3], int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
err = open(sys.argv[7], encoding="utf-8", errors="replace").read().strip().splitlines()
first = lambda v: next((i for i, s in enumerate(v) if s != 0x80), None)
fw, fr = first(wav), first(rec)
if fr is None:
    verdict = "nichts aufgenommen"
else:
    off = fr - fw
    got = rec[off:off + len(wav)]
    if got == wav:
        verdict = "gleich"
    else:
        bad = next(i for i in range(min(len(got), len(wav))) if got[i] != wav[i]) if len(got) else 0
        verdict = "abweichend ab %.2f s" % (bad / 22050)
tail = (end - start) - len(wav) / 22050
print("%s je Kern: Rückgabe %d, Ende %.1f s nach dem Signal, Aufnahme %s%s" % (
    load, rc, tail, verdict, ("  [" + err[-1][-150:] + "]") if rc != 0 and err else ""))
EOF
  done' _ "$cli" "$work" "${loads[@]}"
