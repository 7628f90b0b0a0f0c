#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the picture of the reading window's tab "Inhalt" for the README and the help: a
# BASIC program made here (perl packs its lines), written as a tape file and its signal
# with the built bandlauf-cli, 20 ms silenced inside its third block with sox, opened in
# the built bandlauf-lesen in a virtual X display with a small window manager; the tab
# "Inhalt" chosen (a click where it lies on the default screen: BANDLAUF_SHOT_TAB_X/Y)
# and the window captured with its frame.
#
#   scripts/screenshot-inhalt.sh [OUTPUT-FOLDER]   (default docs/)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(realpath -m "${1:-$here/docs}")
bin="$here/build/ui/bandlauf-lesen"
cli="$here/build/cli/bandlauf-cli"
[ -x "$bin" ] && [ -x "$cli" ] || { echo "Zuerst bauen: scripts/build.sh" >&2; exit 1; }
source "$here/scripts/x-display-lib.sh"
need_tools xvfb-run openbox xdotool import sox perl
mkdir -p "$out"

if [ -z "${BANDLAUF_SHOT_INNER:-}" ]; then
  export BANDLAUF_SHOT_INNER=1
  in_virtual_display "${BANDLAUF_SHOT_SCREEN:-1280x800}" "$0" "$out"
  exit
fi

work=$(mktemp -d)
# The program as the machine stores it from 0401H, keywords as their tokens ({NAME}).
perl -e '
  my %t = (REM=>0x8E, CLS=>0x99, PRINT=>0x9E, INPUT=>0x84, IF=>0x8A, THEN=>0xA9, GOTO=>0x88, END=>0x80,
           INT=>0xB7, RND=>0xBE, FOR=>0x81, TO=>0xA6, NEXT=>0x82, "*"=>0xAE, "+"=>0xAC, "<"=>0xB5, ">"=>0xB3, "="=>0xB4);
  my @lines = (
    [10, q({REM} ZAHLENRATEN FUER DEN Z9001 - ERRATE DIE ZAHL ZWISCHEN 1 UND 100)],
    [20, q({CLS}:{PRINT}"ZAHLENRATEN":{PRINT}"-----------":{PRINT})],
    [30, q(Z{=}{INT}({RND}(1){*}100){+}1:V{=}0)],
    [40, q({INPUT}"DEINE ZAHL";E:V{=}V{+}1)],
    [50, q({IF} E{<}Z {THEN} {PRINT}"ZU KLEIN, NOCH EINMAL ...":{GOTO}40)],
    [60, q({IF} E{>}Z {THEN} {PRINT}"ZU GROSS, NOCH EINMAL ...":{GOTO}40)],
    [70, q({PRINT}"RICHTIG! DU HAST";V;"VERSUCHE GEBRAUCHT.")],
    [80, q({IF} V{<}8 {THEN} {PRINT}"DAS WAR SEHR GUT.":{GOTO}110)],
    [90, q({PRINT}"MIT HALBIEREN GEHT ES IN 7 VERSUCHEN.")],
    [100, q({REM} HALBIEREN: IMMER DIE MITTE DES RESTES RATEN)],
    [110, q({PRINT}:{PRINT}"NOCH EIN SPIEL (J/N)";:{INPUT}A$)],
    [120, q({IF} A${=}"J" {THEN} {GOTO}20)],
    [130, q({FOR} I{=}1 {TO} 3:{PRINT}"AUF WIEDERSEHEN!":{NEXT} I)],
    [140, q({END})]);
  my $prog = "";
  for my $l (@lines) {
    (my $text = $l->[1]) =~ s/\{(\w+|[*+<>=])\}/chr($t{$1})/ge;
    $prog .= pack("vv", 0x0401 + length($prog) + 4 + length($text) + 1, $l->[0]) . $text . "\0";
  }
  $prog .= "\0\0";
  print "\xD3\xD3\xD3", "RATEN   ", pack("v", length $prog), $prog;' >"$work/raten.sss"
"$cli" tap "$work/raten.sss" "$work/raten.tap" >/dev/null
"$cli" wav "$work/raten.tap" "$work/raten.wav"
# 20 ms silent 0.6 s into the third block (the program's lines 70 and 80).
with_silence "$work/raten.wav" "$work/raten-aufnahme.wav" 8.3 0.02

open_reading_window "$bin" "$work" raten-aufnahme.wav
name=${BANDLAUF_SHOT_NAME:-lesen-inhalt}
# The lists higher: their splitter handle (under the detail) dragged up.
xdotool mousemove --window "$win" 531 510 mousedown 1 mousemove --window "$win" 531 420 mouseup 1
sleep 0.3
# The file list narrower (the handle between it and the tabs dragged left), so that the
# marks beside the lines are seen.
xdotool mousemove --window "$win" 491 580 mousedown 1 mousemove --window "$win" 200 580 mouseup 1
sleep 0.3
xdotool mousemove --window "$win" "${BANDLAUF_SHOT_TAB_X:-295}" "${BANDLAUF_SHOT_TAB_Y:-435}" click 1
sleep 0.5
import -frame -window "$win" "$out/$name.png"
echo "$out/$name.png"
