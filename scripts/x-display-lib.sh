# SPDX-License-Identifier: MIT
# What the scripts that drive a window in a virtual X display share (the screenshots,
# the window tests in tests/ui): the display, a small window manager, and waiting for a
# window by its title. Sourced, not run.

# in_virtual_display WIDTHxHEIGHT COMMAND...: runs the command in a virtual display of
# that size (24 bits, 96 dpi) on a free display number.
in_virtual_display() {
  local screen=$1
  shift
  xvfb-run -a -s "-screen 0 ${screen}x24 -dpi 96" "$@"
}

# need_tools TOOL...: stops when one of them is missing.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool fehlt (deps/debian-packages.txt)" >&2; exit 1; }
  done
}

# Starts openbox (which draws frames and places windows) and waits until it has taken
# the display, that is until it has published the work area. Sets wm to its process id
# (the caller ends it) and work_area to "x y width height".
start_window_manager() {
  openbox >/dev/null 2>&1 &
  wm=$!
  work_area=""
  for _ in $(seq 100); do
    work_area=$(xprop -root _NET_WORKAREA 2>/dev/null | grep -o '[0-9]\+, [0-9]\+, [0-9]\+, [0-9]\+' | head -n1 | tr -d ',') || true
    [ -n "$work_area" ] && return 0
    sleep 0.1
  done
  echo "openbox nennt keinen Arbeitsbereich (_NET_WORKAREA)" >&2
  return 1
}

# wait_window TITLE: waits (at most 10 s) for a visible window of exactly that title and
# prints its id.
wait_window() {
  local id
  id=$(timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) || true
  [ -n "$id" ] || { echo "kein Fenster '$1'" >&2; return 1; }
  echo "$id"
}

# with_silence IN OUT FROM SECONDS: OUT is the recording IN with SECONDS of silence from
# FROM (seconds) on, its length kept (22050 Hz, 8 bits, mono, as bandlauf-cli writes).
with_silence() {
  local in=$1 out=$2 from=$3 seconds=$4 parts
  parts=$(mktemp -d)
  sox -V1 "$in" "$parts/a.wav" trim 0 "$from"
  sox -V1 -n -r 22050 -b 8 -c 1 "$parts/s.wav" trim 0 "$seconds"
  sox -V1 "$in" "$parts/b.wav" trim "$(awk -v f="$from" -v s="$seconds" 'BEGIN { print f + s }')"
  sox -V1 "$parts/a.wav" "$parts/s.wav" "$parts/b.wav" "$out"
  rm -rf "$parts"
}

# open_reading_window PROGRAM FOLDER RECORDING: starts the window manager and the reading
# window (PROGRAM, bandlauf-lesen) on RECORDING in FOLDER, which goes at the end with
# both, and waits until it shows what it read. Sets win to its window id.
open_reading_window() {
  start_window_manager
  unset QT_QPA_PLATFORM
  cd "$2"
  "$1" "$3" &
  pid=$!
  # shellcheck disable=SC2064  # the folder as it is now
  trap "kill \$pid \$wm 2>/dev/null || true; rm -rf '$2'" EXIT
  win=$(wait_window "Bandlauf – Kassette lesen")
  sleep 2
}
