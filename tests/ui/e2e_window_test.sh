#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed program in a virtual X display. "cmake --install" into a temporary prefix
# puts the program, its help, its desktop entry and its icon in place; the entry passes
# desktop-file-validate. Started from another folder, the window appears under its title
# and size (and twice as large at scale factor 2) with its icon, "Hilfe" opens the help
# beside the executable, SIGXFSZ is ignored, and "Ende" ends the program. Without a display the program says
# so in German, and only that, and exits 1.
#
#   e2e_window_test.sh BUILD-DIRECTORY
set -euo pipefail
build=$(realpath "$1")

fail() { echo "FEHLER: $*" >&2; exit 1; }
source "$(dirname "$0")/../../scripts/x-display-lib.sh"

if [ -z "${BANDLAUF_E2E_INNER:-}" ]; then
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
  bin="$prefix/bin/bandlauf"
  [ -x "$bin" ] || fail "kein installiertes Programm"
  [ -f "$prefix/share/bandlauf/bandlauf.qhc" ] && [ -f "$prefix/share/bandlauf/bandlauf.qch" ] || fail "keine Hilfe in share/bandlauf"

  # --- Desktop entry and icon -----------------------------------------------------
  entry="$prefix/share/applications/bandlauf.desktop"
  [ -f "$entry" ] || fail "kein Desktop-Eintrag"
  hints=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $hints"
  [ -z "$hints" ] || fail "desktop-file-validate: $hints"
  grep -qx "Icon=bandlauf" "$entry" || fail "Icon im Desktop-Eintrag"
  for size in 16 32 48 256; do
    # Width and height stand big-endian at bytes 16 to 23 of a PNG file.
    d=($(od -An -tu1 -j16 -N8 "$prefix/share/icons/hicolor/${size}x${size}/apps/bandlauf.png" 2>/dev/null) x x x x x x x x)
    [ "$((d[2] * 256 + d[3])):$((d[6] * 256 + d[7]))" = "$size:$size" ] 2>/dev/null || fail "Symbol ${size}x${size} fehlt"
  done
  [ -f "$prefix/share/icons/hicolor/scalable/apps/bandlauf.svg" ] || fail "Symbol scalable fehlt"

  # --- Without a display ----------------------------------------------------------
  expected="bandlauf: Keine grafische Anzeige gefunden. Das Fenster braucht eine laufende Bildschirmsitzung (DISPLAY oder WAYLAND_DISPLAY)."
  for display in none :7919; do  # :7919, a display no server serves
    set +e
    if [ "$display" = none ]; then
      message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" 2>&1 >/dev/null)
    else
      message=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=$display "$bin" 2>&1 >/dev/null)
    fi
    rc=$?
    set -e
    [ "$rc" -eq 1 ] || fail "ohne Anzeige ($display): Exit-Code $rc statt 1"
    [ "$message" = "$expected" ] || fail "ohne Anzeige ($display): Meldung '$message'"
  done

  # --- In a virtual display -------------------------------------------------------
  BANDLAUF_E2E_INNER=1 in_virtual_display 800x600 "$0" "$bin"
  exit
fi
bin=$1

# Waits until the program has ended, with exit code 0.
wait_end() {
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$1 beendet das Programm nicht"
  wait "$pid" || fail "Exit-Code $? nach $1"
  pid=""
}

work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true' EXIT
cd "$work"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR

# At scale factor 2 the window is twice as large.
QT_SCALE_FACTOR=2 "$bin" &
pid=$!
win=$(wait_window "BANDLAUF 0.6") || fail "kein Fenster bei Skalierung 2"
geometry=$(xdotool getwindowgeometry "$win")
grep -q "Geometry: 562x580" <<<"$geometry" || fail "Fenstergröße bei Skalierung 2: $geometry"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""

"$bin" &
pid=$!
win=$(wait_window "BANDLAUF 0.6") || fail "kein Fenster 'BANDLAUF 0.6'"
geometry=$(xdotool getwindowgeometry "$win")
grep -q "Geometry: 281x290" <<<"$geometry" || fail "Fenstergröße: $geometry"

# SIGXFSZ is ignored: a save beyond the file size limit (ulimit -f) fails with its
# message instead of killing the window with a temporary file left behind.
sigign=$(awk '/^SigIgn:/ { print $2 }' "/proc/$pid/status")
(( (16#$sigign >> (25 - 1)) & 1 )) || fail "SIGXFSZ wird nicht ignoriert (SigIgn $sigign)"

# The icon for the title and task bar, in several sizes.
icon=$(xprop -id "$win" _NET_WM_ICON)
grep -q "Icon (16 x 16)" <<<"$icon" && grep -q "Icon (48 x 48)" <<<"$icon" ||
  fail "kein Fenstersymbol: $(head -c 200 <<<"$icon")"

# The task bar finds bandlauf.desktop by the window's class.
xprop -id "$win" WM_CLASS | grep -q '= "bandlauf", "BANDLAUF"$' || fail "$(xprop -id "$win" WM_CLASS)"

# "Hilfe" (115, 256, 75 x 25) and "Ende" (196, 256, 75 x 25), clicked in their middle.
xdotool mousemove --window "$win" 152 268 click 1
wait_window "BANDLAUF – Hilfe" >/dev/null || fail "'Hilfe' zeigt kein Hilfefenster"

# Without a window manager the help window lies on top of the main window.
xdotool windowraise "$win"
xdotool mousemove --window "$win" 233 268 click 1
wait_end "'Ende'"
echo "1 passed, 0 failed"
