#!/usr/bin/env bash
# CPU cost of live output: `bandlauf-cli play` of about 30 s of signal against the
# private sound server; prints user, system and wall time and (user+sys)/wall.
#   bench/play_cpu.sh [BUILD_DIR] [SERVER]   (default build, pulse; or pipewire)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
server=${2:-pulse}
cli="$here/$build/cli/bandlauf-cli"
[ -x "$cli" ] || { echo "bandlauf-cli fehlt: erst ./scripts/build.sh" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 2500 bytes 0xFF as a memory dump: 21 blocks, "Z9001" timing, 30.7 s of signal.
head -c 2500 /dev/zero | tr '\0' '\377' >"$work/band.bin"
"$here/scripts/with-$server.sh" /usr/bin/time -f "%U %S %e" -o "$work/time" \
  "$cli" play "$work/band.bin" --timing 0 2>"$work/progress"
tail -n 1 "$work/progress"
read -r user sys wall <"$work/time"
awk -v u="$user" -v s="$sys" -v w="$wall" \
  'BEGIN { printf "user %.2f s  sys %.2f s  wall %.2f s  (user+sys)/wall %.2f %%\n", u, s, w, 100 * (u + s) / w }'
