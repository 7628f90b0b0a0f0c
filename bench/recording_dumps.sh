# SPDX-License-Identifier: MIT
# Sourced by the reading benchmarks: their arguments ([BUILD_DIR] [MINUTES...], default
# build, 10 and 60), the CLI, a work folder removed at the end, and random 32 KiB memory
# dumps made signals ("Z9001", volume 4; about 4.6 minutes each) to join into recordings.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
shift || true
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(10 60)
cli="$here/$build/cli/bandlauf-cli"
[ -x "$cli" ] || { echo "bandlauf-cli fehlt: erst ./scripts/build.sh" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One dump's signal, $work/dumpINDEX.wav.
dump() {  # index
  [ -f "$work/dump$1.wav" ] && return
  head -c 32768 /dev/urandom >"$work/DUMP$1.bin"
  "$cli" wav "$work/DUMP$1.bin" "$work/dump$1.wav" --timing 0 --volume 4 >/dev/null
}
dump 1
dump_seconds=$(soxi -D "$work/dump1.wav")

# The dumps that make a recording of about MINUTES minutes (at least one), made where
# missing: their count into $count, their signals into the array parts.
dumps_for() {  # minutes
  count=$(awk -v m="$1" -v d="$dump_seconds" 'BEGIN { n = int(m * 60 / d + 0.5); print n < 1 ? 1 : n }')
  parts=()
  for ((i = 1; i <= count; ++i)); do dump "$i"; parts+=("$work/dump$i.wav"); done
}
