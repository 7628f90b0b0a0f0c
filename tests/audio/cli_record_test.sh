#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# bandlauf-cli record against the private sound server: records the null sink's
# monitor while play sounds into it, ends on SIGTERM or Ctrl-C with read's exit code,
# keeps a valid WAV file, and reports a missing server, an unknown source, a server
# that goes away and one that hangs in German with 1.
#   cli_record_test.sh BANDLAUF_CLI EXAMPLES_DIR READER
# READER is "real" when the block reader is built in, else "standin" (it hears no
# blocks, so that nothing is found).
set -uo pipefail
cli=$1
examples=$2
reader=$3
source "$(dirname "$0")/cli_server_lib.sh"
monitor="${BANDLAUF_TEST_SINK:-bandlauf}.monitor"

# A tape played into the sink while record listens; SIGTERM is the normal end.
"$cli" record -o "$work/band" --source "$monitor" --wav "$work/aufnahme.wav" 2>"$work/err" &
pid=$!
sleep 1
"$cli" play "$examples/hallo.tap" 2>/dev/null
sleep 1
kill -TERM "$pid"
wait "$pid"
rc=$?
check "meldet die Quelle" grep -q "Aufnahme von $monitor (44100 Hz)" "$work/err"
check "Fortschritt mit Pegel" grep -q "^0:0[0-9]  -1[0-3] dBFS (RMS -1[0-9])  0 Dateien  0 Blöcke  0 fehlerhaft" "$work/err"
if [ "$reader" = real ]; then
  check "SIGTERM: 0, jede Datei fehlerfrei (war $rc)" test "$rc" -eq 0
  found=$(ls "$work/band"/*.tap 2>/dev/null | head -n 1)
  check "die Datei ist genau die gespielte" cmp -s "$found" "$examples/hallo.tap"
else
  check "SIGTERM: 1, nichts gefunden (war $rc)" test "$rc" -eq 1
fi
check "WAV: 44100 Hz" test "$(soxi -r "$work/aufnahme.wav" 2>/dev/null)" = 44100
check "WAV: mono" test "$(soxi -c "$work/aufnahme.wav" 2>/dev/null)" = 1
check "WAV: 16 Bit" test "$(soxi -b "$work/aufnahme.wav" 2>/dev/null)" = 16
seconds=$(soxi -D "$work/aufnahme.wav" 2>/dev/null || echo 0)
check "WAV: die ganze Aufnahme (${seconds} s)" awk -v s="$seconds" 'BEGIN { exit !(s > 4 && s < 30) }'
peak=$(sox "$work/aufnahme.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
check "WAV: das Signal ist darin (Spitze $peak)" awk -v p="$peak" 'BEGIN { exit !(p > 0.2 && p < 0.35) }'
check "keine versteckte Datei bleibt liegen" test -z "$(ls -A "$work" | grep '^\.bandlauf-')"

# The raw recording meets a full disk (a file size limit of 100 kB, about one second):
# only the WAV file is given up, with one warning; the tape is still read and its file
# written. Exit 1, since something failed. Before, the recording stopped there and the
# blocks found were lost.
prlimit --fsize=100000 "$cli" record -o "$work/voll" --source "$monitor" --wav "$work/voll.wav" 2>"$work/err" &
pid=$!
sleep 1
"$cli" play "$examples/hallo.tap" 2>/dev/null
sleep 1
kill -TERM "$pid"
wait "$pid"
rc=$?
check "WAV voll: 1 (war $rc)" test "$rc" -eq 1
check "WAV voll: eine Warnung" test "$(grep -c "^bandlauf-cli: Warnung: Datei \"$work/voll.wav\" konnte nicht geschrieben werden. Die Datei ist zu groß; die Aufnahme wird ohne WAV-Datei weiter gelesen$" "$work/err")" -eq 1
check "WAV voll: keine WAV-Datei" test ! -e "$work/voll.wav"
check "WAV voll: keine versteckte Datei" test -z "$(ls -A "$work" | grep '^\.bandlauf-')"
if [ "$reader" = real ]; then
  found=$(ls "$work/voll"/*.tap 2>/dev/null | head -n 1)
  check "WAV voll: die Datei ist trotzdem gelesen" cmp -s "$found" "$examples/hallo.tap"
  check "WAV voll: Bericht mit der Quelle" grep -q "^1 Datei gefunden, 1 in Ordnung.$" "$work/err"
fi

# Silence only, ended with Ctrl-C: a warning after 3 s; nothing found is 1, as with read.
"$cli" record -o "$work/still" --json >"$work/out" 2>"$work/err" &
pid=$!
sleep 4
kill -INT "$pid"
wait "$pid"
rc=$?
check "Stille, Strg+C: 1 (war $rc)" test "$rc" -eq 1
check "Stille: Warnung zu leise" grep -q "^bandlauf-cli: Warnung: Zu leise: den Eingang lauter stellen" "$work/err"
check "Stille: kurz in der Fortschrittszeile" grep -q "fehlerhaft  ZU LEISE$" "$work/err"

"$cli" record 2>"$work/err"
rc=$?
check "ohne -o: 2 (war $rc)" test "$rc" -eq 2

"$cli" record -o "$work/x" --source gibt.es.nicht 2>"$work/err"
rc=$?
check "unbekannte Quelle: 1 (war $rc)" test "$rc" -eq 1
check "unbekannte Quelle: deutsche Meldung" grep -q "Die Tonquelle \"gibt.es.nicht\" gibt es auf dem Soundserver nicht" "$work/err"

PULSE_SERVER=unix:/nonexistent/bandlauf "$cli" record -o "$work/x" --wav "$work/nie.wav" 2>"$work/err"
rc=$?
check "ohne Soundserver 1 (war $rc)" test "$rc" -eq 1
check "ohne Soundserver deutsche Meldung" grep -q "Kein Soundserver erreichbar: Verbindung abgelehnt" "$work/err"
check "ohne Soundserver keine WAV-Datei" test ! -e "$work/nie.wav"

# The server goes away while recording: the recording ends with its reason, what was
# recorded is still kept. A server of its own, so that the shared one stays up.
"$here/scripts/with-$server.sh" bash -c '
  "$1" record -o "$2/weg" --wav "$2/weg.wav" 2>"$3" & pid=$!
  sleep 1.5
  kill "$BANDLAUF_TEST_PULSE_PID"
  wait "$pid"' _ "$cli" "$work" "$work/err"
rc=$?
check "Soundserver weg: 1 (war $rc)" test "$rc" -eq 1
check "Soundserver weg: deutsche Meldung" grep -q "Soundserver ist abgebrochen" "$work/err"
check "Soundserver weg: die Aufnahme bis dahin bleibt" test -s "$work/weg.wav"

# A hung server (stopped, not gone): the recording ends within 10 s with the message.
check_hung_server "Der Soundserver antwortet nicht mehr\." record -o "$work/haengt"
exit $fail
