#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the reading window's pictures for the README and the help: makes a recording of
# examples/hallo.tap and examples/speicher.bin with the encoder, silences a quarter
# second inside a block with sox, opens it in the built bandlauf-lesen in a virtual X
# display with a small window manager and captures the window with its frame: as read
# (strips and list), and with the bad block chosen and zoomed (double click in the list).
#
#   scripts/screenshot-lesen.sh [OUTPUT-FOLDER]   (default docs/)
# BANDLAUF_SHOT_SCREEN sets the screen (default 1280x800, a laptop's), BANDLAUF_SHOT_NAME
# the pictures' first name (default lesen: lesen.png, lesen-block.png).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(realpath -m "${1:-$here/docs}")
bin="$here/build/ui/bandlauf-lesen"
cli="$here/build/cli/bandlauf-cli"
[ -x "$bin" ] && [ -x "$cli" ] || { echo "Zuerst bauen: scripts/build.sh" >&2; exit 1; }
source "$here/scripts/x-display-lib.sh"
need_tools xvfb-run openbox xdotool import sox
mkdir -p "$out"

if [ -z "${BANDLAUF_SHOT_INNER:-}" ]; then
  export BANDLAUF_SHOT_INNER=1
  in_virtual_display "${BANDLAUF_SHOT_SCREEN:-1280x800}" "$0" "$out"
  exit
fi

work=$(mktemp -d)
# The recording: HALLO.COM, SPEICHER.BIN, HALLO.COM; 0.25 s silent inside SPEICHER's block 1.
"$cli" tap "$here/examples/speicher.bin" "$work/speicher.tap" >/dev/null
"$cli" wav "$here/examples/hallo.tap" "$work/hallo.wav"
"$cli" wav "$work/speicher.tap" "$work/speicher.wav"
sox -V1 "$work/hallo.wav" "$work/speicher.wav" "$work/hallo.wav" "$work/band.wav"
with_silence "$work/band.wav" "$work/seite-a.wav" 14.2 0.25

open_reading_window "$bin" "$work" seite-a.wav
name=${BANDLAUF_SHOT_NAME:-lesen}
import -frame -window "$win" "$out/$name.png"
# The second file (SPEICHER.BIN) in the list, then its block 01 (the second row): a
# click on the first row and the arrow key down (the rows lie where they lie on the
# default screen: BANDLAUF_SHOT_ROW_Y), which shows why and where; Enter zooms the
# strips onto it.
xdotool mousemove --window "$win" 60 "${BANDLAUF_SHOT_ROW_Y:-584}" click 1
sleep 0.3
xdotool key --window "$win" Down
sleep 0.5
# The block list lies under its tab bar ("Blöcke", "Inhalt"): its rows 26 pixels lower.
xdotool mousemove --window "$win" 560 "$((${BANDLAUF_SHOT_ROW_Y:-584} + 26))" click 1
sleep 0.3
xdotool key --window "$win" Down
sleep 0.3
xdotool key --window "$win" Return
sleep 1
import -frame -window "$win" "$out/$name-block.png"
echo "$out/$name.png $out/$name-block.png"
