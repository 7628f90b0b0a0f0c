#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes docs/screenshot.png: starts the built window program in a virtual X display with
# a small window manager (for the title bar), opens examples/hallo.tap through the open
# dialog and captures the window with its frame.
#
#   scripts/screenshot.sh [OUTPUT.png]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(realpath -m "${1:-$here/docs/screenshot.png}")
bin="$here/build/ui/bandlauf"
[ -x "$bin" ] || { echo "Zuerst bauen: scripts/build.sh" >&2; exit 1; }
source "$here/scripts/x-display-lib.sh"
need_tools xvfb-run openbox xdotool import
mkdir -p "$(dirname "$out")"

if [ -z "${BANDLAUF_SHOT_INNER:-}" ]; then
  export BANDLAUF_SHOT_INNER=1
  in_virtual_display 800x600 "$0" "$out"
  exit
fi

# The program starts once the window manager has taken the display.
start_window_manager
unset QT_QPA_PLATFORM
"$bin" &
pid=$!
trap 'kill $pid $wm 2>/dev/null || true' EXIT

win=$(wait_window "BANDLAUF 0.6")
# "Öffnen" (16 + 8, 24 + 8 in its group box, 75 x 25): the open dialog, then the file.
xdotool mousemove --window "$win" 61 44 click 1
dialog=$(wait_window "Öffnen")
xdotool windowfocus --sync "$dialog"
sleep 0.5
xdotool type --delay 20 "$here/examples/hallo.tap"
xdotool key Return
timeout 10 bash -c "while xdotool search --onlyvisible --name '^Öffnen\$' >/dev/null 2>&1; do sleep 0.1; done"
xdotool windowactivate --sync "$win" 2>/dev/null || true
sleep 0.3
import -frame -window "$win" "$out"
echo "$out"
