#!/usr/bin/env bash
# The real program in a virtual X display: its window appears under its title and size,
# "Hilfe" opens the help beside the executable although the program runs from another
# folder, and "Ende" ends the program. Without any display the program says so in
# German and exits 1.
#
#   e2e_window_test.sh BANDLAUF-EXECUTABLE
set -euo pipefail
bin=$(realpath "$1")

fail() { echo "FEHLER: $*" >&2; exit 1; }

# --- Without a display ------------------------------------------------------------
set +e
message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" 2>&1 >/dev/null)
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "ohne Anzeige: Exit-Code $rc statt 1"
grep -q "Keine grafische Anzeige" <<<"$message" || fail "ohne Anzeige: Meldung '$message'"

# --- In a virtual display ---------------------------------------------------------
if [ -z "${BANDLAUF_E2E_INNER:-}" ]; then
  export BANDLAUF_E2E_INNER=1
  exec xvfb-run -a -s "-screen 0 640x480x24" "$0" "$@"
fi

# Waits for a window of that exact title and prints its id.
wait_window() {
  local id
  id=$(timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) || true
  [ -n "$id" ] || { echo "kein Fenster '$1'" >&2; return 1; }
  echo "$id"
}

work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true' EXIT
cd "$work"
unset QT_QPA_PLATFORM
"$bin" &
pid=$!

win=$(wait_window "BANDLAUF 0.6") || fail "kein Fenster 'BANDLAUF 0.6'"
geometry=$(xdotool getwindowgeometry "$win")
grep -q "Geometry: 281x290" <<<"$geometry" || fail "Fenstergröße: $geometry"

# "Hilfe" (115, 257, 75 x 25) and "Ende" (196, 256, 75 x 25), clicked in their middle.
xdotool mousemove --window "$win" 152 269 click 1
wait_window "BANDLAUF – Hilfe" >/dev/null || fail "'Hilfe' zeigt kein Hilfefenster"

# Without a window manager the help window lies on top of the main window.
xdotool windowraise "$win"
xdotool mousemove --window "$win" 233 268 click 1
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "'Ende' beendet das Programm nicht"
wait "$pid" || fail "Exit-Code $? nach 'Ende'"
pid=""
echo "1 passed, 0 failed"
