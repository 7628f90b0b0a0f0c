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
