#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed reading window. "cmake --install" into a temporary prefix puts
# bandlauf-lesen, its desktop entry (files as %F, the audio types it reads) and its icon
# in place; the entry passes desktop-file-validate. --help and a missing display are
# answered in German; in a virtual display the window opens with the recording named on
# its command line, under its title and window class.
#
#   e2e_lesen_test.sh BUILD-DIRECTORY
set -euo pipefail
build=$(realpath "$1")

fail() { echo "FEHLER: $*" >&2; exit 1; }
source "$(dirname "$0")/../../scripts/x-display-lib.sh"

if [ -z "${BANDLAUF_E2E_INNER:-}" ]; then
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
  bin="$prefix/bin/bandlauf-lesen"
  [ -x "$bin" ] || fail "kein installiertes bandlauf-lesen"
  [ -f "$prefix/share/bandlauf/bandlauf.qhc" ] || fail "keine Hilfe in share/bandlauf"

  # --- Desktop entry, MIME types and icon ---------------------------------------------
  entry="$prefix/share/applications/bandlauf-lesen.desktop"
  [ -f "$entry" ] || fail "kein Desktop-Eintrag"
  hints=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $hints"
  [ -z "$hints" ] || fail "desktop-file-validate: $hints"
  grep -qx "Exec=bandlauf-lesen %F" "$entry" || fail "Exec nimmt keine Dateien (%F)"
  grep -qx "Icon=bandlauf-lesen" "$entry" || fail "Icon im Desktop-Eintrag"
  grep -qx "StartupWMClass=bandlauf-lesen" "$entry" || fail "StartupWMClass"
  mime=$(sed -n 's/^MimeType=//p' "$entry")
  # The formats `read` accepts: WAV, FLAC, Ogg Vorbis, MP3, AIFF.
  for type in audio/x-wav audio/wav audio/flac audio/x-flac audio/ogg audio/x-vorbis+ogg audio/mpeg audio/x-aiff; do
    [[ ";$mime" == *";$type;"* ]] || fail "MimeType ohne $type"
  done
  for size in 16 32 48 256; do
    d=($(od -An -tu1 -j16 -N8 "$prefix/share/icons/hicolor/${size}x${size}/apps/bandlauf-lesen.png" 2>/dev/null) x x x x x x x x)
    [ "$((d[2] * 256 + d[3])):$((d[6] * 256 + d[7]))" = "$size:$size" ] 2>/dev/null || fail "Symbol ${size}x${size} fehlt"
  done
  [ -f "$prefix/share/icons/hicolor/scalable/apps/bandlauf-lesen.svg" ] || fail "Symbol scalable fehlt"

  # --- Help text and no display -------------------------------------------------------
  [ "$("$bin" --help)" = "Aufruf: bandlauf-lesen [AUFNAHME...]" ] || fail "--help"
  set +e
  message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" 2>&1 >/dev/null)
  rc=$?
  set -e
  [ "$rc" -eq 1 ] || fail "ohne Anzeige: Exit-Code $rc statt 1"
  [ "$message" = "bandlauf-lesen: Keine grafische Anzeige gefunden. Das Fenster braucht eine laufende Bildschirmsitzung (DISPLAY oder WAYLAND_DISPLAY)." ] ||
    fail "ohne Anzeige: Meldung '$message'"

  # --- In a virtual display -----------------------------------------------------------
  BANDLAUF_E2E_INNER=1 in_virtual_display 1100x860 "$0" "$build" "$bin"
  exit
fi
bin=$2

work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true' EXIT
"$build/cli/bandlauf-cli" wav "$(dirname "$0")/../../examples/hallo.tap" "$work/seite a.wav"
cd "$work"
unset QT_QPA_PLATFORM
"$bin" "seite a.wav" &
pid=$!
win=$(wait_window "Bandlauf – Kassette lesen") || fail "kein Fenster 'Bandlauf – Kassette lesen'"
xprop -id "$win" WM_CLASS | grep -q '"bandlauf-lesen", "bandlauf-lesen"' || fail "Fensterklasse: $(xprop -id "$win" WM_CLASS)"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
echo "ok"
