#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CPU cost of live output: `bandlauf-cli play` of about 30 s of signal against the
# private sound server; prints user, system and wall time and (user+sys)/wall.
#   bench/play_cpu.sh [BUILD_DIR] [SERVER] [BYTES]
#     default build, pulse (or pipewire), 2500 bytes (7500 bytes: 60 blocks, 87 s)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
server=${2:-pulse}
bytes=${3:-2500}
cli="$here/$build/cli/bandlauf-cli"
[ -x "$cli" ] || { echo "bandlauf-cli fehlt: erst ./scripts/build.sh" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# BYTES bytes 0xFF as a memory dump, "Z9001" timing (2500: 21 blocks, 33 s of signal).
head -c "$bytes" /dev/zero | tr '\0' '\377' >"$work/band.bin"
"$here/scripts/with-$server.sh" /usr/bin/time -f "%U %S %e" -o "$work/time" \
  "$cli" play "$work/band.bin" --timing 0 2>"$work/progress"
tail -n 1 "$work/progress"
read -r user sys wall <"$work/time"
awk -v u="$user" -v s="$sys" -v w="$wall" \
  'BEGIN { printf "user %.2f s  sys %.2f s  wall %.2f s  (user+sys)/wall %.2f %%\n", u, s, w, 100 * (u + s) / w }'
