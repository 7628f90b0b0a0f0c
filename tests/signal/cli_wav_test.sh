#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# bandlauf-cli wav on a machine without any sound device: writes a valid WAV file,
# applies header edits before encoding, and refuses options out of range.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No sound server can be reached from here.
export PULSE_SERVER=unix:$work/no-such-socket
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY || true

fail() { echo "FEHLER: $*" >&2; exit 1; }

head -c 1000 /dev/urandom >"$work/in.kcc"

"$cli" wav "$work/in.kcc" "$work/a.wav" || fail "wav ohne Optionen"
"$cli" wav "$work/in.kcc" "$work/b.wav" --timing 0 --volume 4 || fail "wav mit Vorgaben"
cmp -s "$work/a.wav" "$work/b.wav" || fail "Vorgaben sind nicht Signalart 0 und Lautstärke 4"

size=$(stat -c %s "$work/a.wav")
[ "$(soxi -r "$work/a.wav")" = 22050 ] || fail "Abtastrate"
[ "$(soxi -c "$work/a.wav")" = 1 ] || fail "Kanäle"
[ "$(soxi -b "$work/a.wav")" = 8 ] || fail "Bits"
[ "$(soxi -s "$work/a.wav")" = $((size - 44)) ] || fail "Datengröße"

# Header edits go into the image before it is encoded: the same as saving the edited
# image first and converting that.
"$cli" wav "$work/in.kcc" "$work/c.wav" --name TEST.COM --aadr 1000 --timing 1 --volume 7 || fail "wav mit Kopf"
"$cli" tap "$work/in.kcc" "$work/edited.tap" --name TEST.COM --aadr 1000 || fail "tap mit Kopf"
"$cli" wav "$work/edited.tap" "$work/d.wav" --timing 1 --volume 7 || fail "wav der Banddatei"
cmp -s "$work/c.wav" "$work/d.wav" || fail "Kopfänderungen fehlen im Signal"
cmp -s "$work/a.wav" "$work/c.wav" && fail "Signalart und Lautstärke ohne Wirkung"

for bad in "--timing 4" "--timing -1" "--volume 8" "--volume x" "--volume="; do
  rc=0
  "$cli" wav "$work/in.kcc" "$work/bad.wav" $bad 2>/dev/null || rc=$?
  [ "$rc" = 2 ] || fail "$bad: Rückgabewert $rc statt 2"
  [ ! -e "$work/bad.wav" ] || fail "$bad: Datei trotzdem geschrieben"
done

rc=0
msg=$("$cli" wav "$work/in.kcc" "$work/missing/out.wav" 2>&1) || rc=$?
[ "$rc" = 1 ] || fail "nicht anlegbare Datei: Rückgabewert $rc"
case "$msg" in *"kann nicht erstellt werden"*) ;; *) fail "Meldung: $msg" ;; esac
echo ok
