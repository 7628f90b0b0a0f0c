#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# bandlauf-cli play against the private sound server: plays with progress, stops on
# Ctrl-C with 130, reports a missing server, one that goes away and one that hangs in
# German with 1.
#   cli_play_test.sh BANDLAUF_CLI EXAMPLES_DIR
set -uo pipefail
cli=$1
examples=$2
source "$(dirname "$0")/cli_server_lib.sh"

"$cli" play "$examples/hallo.tap" --timing 2 --volume 5 2>"$work/err"
rc=$?
check "play endet mit 0 (war $rc)" test "$rc" -eq 0
check "Fortschritt zeigt den letzten Block" grep -q "0:04 / 0:04  Block 2 von 2" "$work/err"

"$cli" play "$examples/hallo.tap" --timing 7 2>"$work/err"
rc=$?
check "falsche Signalart gibt 2 (war $rc)" test "$rc" -eq 2

"$cli" play "$examples/hallo.tap" 2>"$work/err" &
pid=$!
sleep 1
kill -INT "$pid"
wait "$pid"
rc=$?
check "Strg+C gibt 130 (war $rc)" test "$rc" -eq 130
check "Strg+C meldet den Abbruch" grep -q "abgebrochen" "$work/err"

PULSE_SERVER=unix:/nonexistent/bandlauf "$cli" play "$examples/hallo.tap" 2>"$work/err"
rc=$?
check "ohne Soundserver 1 (war $rc)" test "$rc" -eq 1
check "ohne Soundserver deutsche Meldung" grep -q "Kein Soundserver erreichbar: Verbindung abgelehnt" "$work/err"
# The server goes away during playback: the run ends with its reason. A server of its
# own for each case, so that the shared one stays up.
play_and_lose_server() {  # file of 0xFF bytes of the given length; sets rc
  head -c "$1" /dev/zero | tr '\0' '\377' >"$work/weg.bin"
  "$here/scripts/with-$server.sh" bash -c '
    "$1" play "$2" 2>"$3" & pid=$!
    sleep 1.5
    kill "$BANDLAUF_TEST_PULSE_PID"
    wait "$pid"' _ "$cli" "$work/weg.bin" "$work/err"
  rc=$?
}
# About a minute of signal: buffers are still to be handed over when the server is gone.
play_and_lose_server 6000
check "Soundserver weg: 1 (war $rc)" test "$rc" -eq 1
check "Soundserver weg: deutsche Meldung" grep -q "Die Verbindung zum Soundserver ist abgebrochen" "$work/err"
# 30 s of signal, all of it queued at once: the play-out notices the loss as well.
play_and_lose_server 2500
check "Soundserver weg beim Ausspielen: 1 (war $rc)" test "$rc" -eq 1
check "Soundserver weg beim Ausspielen: deutsche Meldung" grep -q "Soundserver ist abgebrochen" "$work/err"
# A hung server (stopped, not gone): the run ends within 10 s with the message.
head -c 2500 /dev/zero | tr '\0' '\377' >"$work/lang.bin"  # 30 s of signal
check_hung_server "Der Soundserver antwortet nicht mehr\.$" play "$work/lang.bin"
exit $fail
