#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The help window lies inside the screen: the built program in a virtual display of
# 1280x800 and one of 640x480 with a window manager (openbox, which draws frames and
# places windows), the main window where openbox puts it, then in each corner and in the
# middle, "Hilfe" clicked; the help window's frame must lie within the work area of the
# screen each time.
#
#   help_place_test.sh BUILD-DIRECTORY
set -euo pipefail
build=$(realpath "$1")
fail() { echo "FEHLER: $*" >&2; exit 1; }
source "$(dirname "$0")/../../scripts/x-display-lib.sh"

if [ -z "${BANDLAUF_PLACE_INNER:-}" ]; then
  # A screen with room for the help window, and one smaller than it.
  for screen in 1280x800 640x480; do
    BANDLAUF_PLACE_INNER=1 in_virtual_display "$screen" "$0" "$build" ||
      fail "Bildschirm $screen"
  done
  echo "1 passed, 0 failed"
  exit
fi
bin="$build/ui/bandlauf"

# The frame of a window as "x y width height" on the screen: its client area grown by
# the frame's extents as the window manager gives them (left, right, top, bottom).
frame_of() {
  local info x y w h left right top bottom
  info=$(xwininfo -id "$1")
  x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
  w=$(awk '/^ *Width:/ {print $2}' <<<"$info")
  h=$(awk '/^ *Height:/ {print $2}' <<<"$info")
  read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS | grep -o '[0-9]\+, [0-9]\+, [0-9]\+, [0-9]\+' | tr -d ',')
  [ -n "$bottom" ] || fail "keine Rahmenmaße (_NET_FRAME_EXTENTS)"
  echo "$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))"
}

work=$(mktemp -d)
pid=""
wm=""
trap 'rm -rf "$work"; [ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$wm" ] && kill "$wm" 2>/dev/null; true' EXIT
cd "$work"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR

start_window_manager || fail "kein Fenstermanager"
read -r area_x area_y area_w area_h <<<"$work_area"

failures=0
# Where the main window is before "Hilfe": where the window manager puts it, then in
# each corner and in the middle.
right=$((area_x + area_w - 290)) bottom=$((area_y + area_h - 320))
for place in "" "0 0" "$right 0" "0 $bottom" "$right $bottom" "$((right / 2)) $((bottom / 2))"; do
  "$bin" &
  pid=$!
  win=$(wait_window "BANDLAUF 0.6") || fail "kein Fenster"
  if [ -n "$place" ]; then
    read -r mx my <<<"$place"
    xdotool windowmove --sync "$win" "$mx" "$my" 2>/dev/null || true
  fi
  read -r mx my _ _ < <(frame_of "$win")
  sleep 0.3
  xdotool mousemove --window "$win" 152 268 click 1
  help=$(wait_window "BANDLAUF – Hilfe") || fail "'Hilfe' zeigt kein Hilfefenster"
  # The window manager frames the window a moment after it appears: its place is
  # looked at until it lies inside, for at most five seconds.
  for _ in $(seq 50); do
    read -r x y w h < <(frame_of "$help")
    (( x < area_x || y < area_y || x + w > area_x + area_w || y + h > area_y + area_h )) || break
    sleep 0.1
  done
  if (( x < area_x || y < area_y || x + w > area_x + area_w || y + h > area_y + area_h )); then
    echo "Hauptfenster bei $mx,$my: Hilfe ${w}x${h} bei $x,$y liegt nicht in ${area_w}x${area_h}+${area_x}+${area_y}" >&2
    failures=$((failures + 1))
  else
    echo "Hauptfenster bei $mx,$my: Hilfe ${w}x${h} bei $x,$y"
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
done
(( failures == 0 )) || fail "$failures Lagen außerhalb des Bildschirms"
