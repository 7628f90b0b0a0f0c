#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CPU and memory of `bandlauf-cli record` against the private sound server: records the
# null sink's monitor for SECONDS while `play` sounds a signal into it (as long as it
# lasts), keeps the recording with --wav, ends with SIGTERM; prints user, system and
# wall time, (user+sys)/wall and the peak resident memory.
#   bench/record_cpu.sh [BUILD_DIR] [SERVER] [SECONDS]
#     default build, pulse (or pipewire), 30 s
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
server=${2:-pulse}
seconds=${3:-30}
cli="$here/$build/cli/bandlauf-cli"
[ -x "$cli" ] || { echo "bandlauf-cli fehlt: erst ./scripts/build.sh" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 7500 bytes 0xFF as a memory dump, "Z9001" timing: 60 blocks, 87 s of signal.
head -c 7500 /dev/zero | tr '\0' '\377' >"$work/band.bin"
"$here/scripts/with-$server.sh" bash -c '
  # The recorder notes its pid (the shell becomes it), so that SIGTERM reaches it and not time.
  /usr/bin/time -f "%U %S %e %M" -o "$1/time" bash -c '"'"'echo $$ >"$0"; exec "$@"'"'"' "$1/pid" \
    "$2" record -o "$1/band" --wav "$1/aufnahme.wav" --source "$BANDLAUF_TEST_SINK.monitor" 2>"$1/progress" &
  timed=$!
  "$2" play "$1/band.bin" --timing 0 2>/dev/null &
  player=$!
  sleep "$3"
  kill -TERM "$(cat "$1/pid")"
  wait "$timed" || true
  kill "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true' _ "$work" "$cli" "$seconds"
grep -v "^bandlauf-cli" "$work/progress" | tail -n 1
# The last line: time first notes the exit code of 1 (nothing found, or the stand-in).
read -r user sys wall rss < <(tail -n 1 "$work/time")
awk -v u="$user" -v s="$sys" -v w="$wall" -v m="$rss" \
  'BEGIN { printf "user %.2f s  sys %.2f s  wall %.2f s  (user+sys)/wall %.2f %%  peak RSS %.1f MiB\n", u, s, w, 100 * (u + s) / w, m / 1024 }'
