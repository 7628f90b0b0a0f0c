#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs two builds of the CLI on the same generated inputs and reports every difference
# in what they print, the files they write and their exit codes: proof that a change
# meant to keep behaviour kept it.
#
#   scripts/compare-cli.sh OLD_CLI NEW_CLI
#
# OLD_CLI is a bandlauf-cli built from the commit before the change (for example from a
# second worktree), NEW_CLI the one to check. Everything happens in a temporary folder
# that is removed afterwards. The inputs are made here: the examples, random data of
# several lengths, MC and BASIC tape files, a tape of several files, an empty file, a
# file too short for a tape, a folder and a missing file; the recordings for `read` are
# the encoder's own WAV files (made by OLD_CLI), damaged with sox (noise, a rate change
# to 44.1 kHz, an MP3, a cut). Compared: `info` (text and --json), `tap`, `kcc`, `wav`
# for every timing and volume 0..7, the batch forms, header edits (valid and invalid),
# bad inputs and bad calls, `read` and `read --json`; stdout, stderr, exit code and
# every file written, byte for byte (diff -r). Each side runs in a folder of its own; its
# path is replaced by @W in stdout and stderr before they are compared.
#
# Exit code 0 when both builds agree everywhere, 1 when they differ (each difference
# is listed), 2 on a wrong call. Needs python3 and sox. Not part of ./test.sh, since it
# needs a second, older binary.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "Aufruf: $0 ALTES_CLI NEUES_CLI" >&2
  exit 2
fi
old_cli=$(realpath "$1")
new_cli=$(realpath "$2")
for tool in python3 sox; do
  command -v "$tool" >/dev/null || { echo "compare-cli: $tool fehlt" >&2; exit 2; }
done
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

work=$(mktemp -d /tmp/bandlauf-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT
in=$work/in
mkdir -p "$in" "$work/old" "$work/new"

cases=0
differences=0

# run NAME ARGS...: runs both builds with ARGS in a fresh folder each (their working
# folder, where relative outputs land); @IN in an argument is the input folder, @W the
# side's own folder. Compares stdout, stderr, exit code and every file written.
run() {
  local name=$1 side bin dir arg
  shift
  cases=$((cases + 1))
  for side in old new; do
    [ $side = old ] && bin=$old_cli || bin=$new_cli
    dir=$work/$side/$name
    mkdir -p "$dir"
    local args=()
    for arg in "$@"; do
      arg=${arg//@IN/$in}
      args+=("${arg//@W/$dir}")
    done
    (cd "$dir" && "$bin" "${args[@]}" >"$dir/.stdout" 2>"$dir/.stderr" </dev/null; echo $? >"$dir/.exit")
    sed -i -e "s|$dir|@W|g" -e "s|$in|@IN|g" "$dir/.stdout" "$dir/.stderr"
  done
  local report
  if ! report=$(diff -r "$work/old/$name" "$work/new/$name" 2>&1); then
    differences=$((differences + 1))
    echo "UNTERSCHIED: $name: $*"
    echo "$report" | head -n 20 | sed 's/^/    /'
  fi
}

# ---------------------------------------------------------------------------
# Inputs.
cp "$here"/examples/* "$in/"
python3 - "$in" <<'EOF'
import random, sys, os
d = sys.argv[1]
rng = random.Random(20260101)
magic = bytes([0xC3]) + b"KC-TAPE by AF. "
def rand(n): return bytes(rng.randrange(256) for _ in range(n))
def block(number, data): return bytes([number]) + data.ljust(128, b"\0")[:128]
def mc_header(name, ext, aadr, eadr, sadr, first=0):
    h = bytearray(128)
    h[0:8] = name.ljust(8, b"\0")[:8]; h[8:11] = ext.ljust(3, b"\0")[:3]
    h[15] = first; h[16] = 3
    for i, w in enumerate((aadr, eadr, sadr)): h[17 + 2 * i] = w & 0xFF; h[18 + 2 * i] = w >> 8
    return bytes(h)
def basic_header(marker, name, length, program):
    return bytes([marker] * 3) + name.ljust(8, b" ")[:8] + bytes([length & 0xFF, length >> 8]) + program
def write(name, data):
    with open(os.path.join(d, name), "wb") as f: f.write(data)
for n in (1, 15, 16, 127, 128, 129, 130, 258, 1000, 129 * 7, 5000):
    write("zufall%d.bin" % n, rand(n))
write("leer.bin", b"")
write("kurz.tap", magic[:10])
write("nurmagic.tap", magic)
write("schief.tap", magic + block(0, mc_header(b"SCHIEF", b"COM", 0x300, 0x400, 0x300)) + rand(50))
write("mc.tap", magic + block(0, mc_header(b"PROG", b"COM", 0x1000, 0x1180, 0x1003, 1)) + block(1, rand(128)) + block(0xFF, rand(128)))
write("umlaut.tap", magic + block(0, mc_header(b"S\xc4GE\xdf", b"\xe9X", 0x300, 0x380, 0x300)) + block(0xFF, rand(128)))
program = rand(300)
write("spiel.sss", bytes([len(program) & 0xFF, len(program) >> 8]) + program)
write("basic.tap", magic + b"".join(block(i + 1 if i < 2 else 0xFF, c) for i, c in enumerate(
    [basic_header(0xD3, b"SPIEL", 300, program[:115]), program[115:243], program[243:]])))
files = [block(0, mc_header(b"EINS", b"COM", 0x300, 0x500, 0x300))] + [block(i, rand(128)) for i in (1, 2)] + [block(0xFF, rand(128))]
files += [block(1, basic_header(0xD4, b"ZWEI", 200, rand(115)))] + [block(2, rand(128)), block(0xFF, rand(128))]
files += [block(0, mc_header(b"DREI", b"KCC", 0x2000, 0x2100, 0xFFFF))] + [block(0xFF, rand(128))]
write("band.tap", magic + b"".join(files))
write("bloecke.kcc", b"".join(files[:4]))
EOF
mkdir "$in/ordner"
inputs=(hallo.tap hallo.kcc speicher.bin zaehler.sss zufall1.bin zufall15.bin zufall16.bin zufall127.bin
  zufall128.bin zufall129.bin zufall130.bin zufall258.bin zufall1000.bin zufall903.bin zufall5000.bin
  leer.bin kurz.tap nurmagic.tap schief.tap mc.tap umlaut.tap spiel.sss basic.tap band.tap bloecke.kcc
  ordner fehlt.tap)

# Recordings for read: the encoder's WAV files of a tape of three files, damaged.
"$old_cli" wav "$in/band.tap" "$in/band0.wav" --timing 0 >/dev/null 2>&1
"$old_cli" wav "$in/band.tap" "$in/band1.wav" --timing 1 --volume 2 >/dev/null 2>&1
"$old_cli" wav "$in/band.tap" "$in/band2.wav" --timing 2 --volume 7 >/dev/null 2>&1
"$old_cli" wav "$in/hallo.tap" "$in/hallo3.wav" --timing 3 >/dev/null 2>&1
sox -R -n -r 22050 -c 1 -b 32 -e floating-point "$in/rauschen.wav" synth "$(soxi -D "$in/band0.wav")" whitenoise
sox -R -m -v 1 "$in/band0.wav" -v 0.08 "$in/rauschen.wav" -b 16 "$in/verrauscht.wav"
sox -R -m -v 1 "$in/band0.wav" -v 0.6 "$in/rauschen.wav" -b 16 "$in/sehrverrauscht.wav"
sox -R "$in/band0.wav" -r 44100 "$in/band44k.wav"
sox -R "$in/band2.wav" -r 44100 -b 16 "$in/band2_44k.wav" speed 1.05
sox -R "$in/band0.wav" -C 128 "$in/band.mp3"
sox -R "$in/band0.wav" "$in/band.flac"
head -c $(( $(stat -c %s "$in/band0.wav") * 2 / 3 )) "$in/band0.wav" >"$in/abgeschnitten.wav"
recordings=(band0.wav band1.wav band2.wav hallo3.wav verrauscht.wav sehrverrauscht.wav band44k.wav
  band2_44k.wav band.mp3 band.flac abgeschnitten.wav rauschen.wav leer.bin zufall5000.bin ordner fehlt.wav)

# ---------------------------------------------------------------------------
# Cases.
run help --help
run help-short -h
run version --version
run no-args
run unknown-command spielen @IN/hallo.tap
for f in "${inputs[@]}"; do
  run "info-$f" info "@IN/$f"
  run "info-json-$f" info "@IN/$f" --json
  run "tap-$f" tap "@IN/$f" aus.tap
  run "kcc-$f" kcc "@IN/$f" aus.kcc
  run "wav-$f" wav "@IN/$f" aus.wav
done
run info-extra-arg info @IN/hallo.tap extra
run tap-missing-out tap @IN/hallo.tap
run tap-to-folder tap @IN/hallo.tap @IN/ordner
run tap-to-missing-folder tap @IN/hallo.tap @W/nicht/da.tap
run tap-abs-out tap @IN/hallo.tap @W/aus.tap

for t in 0 1 2 3; do
  for v in 0 1 2 3 4 5 6 7; do
    run "wav-t$t-v$v" wav @IN/band.tap aus.wav --timing $t --volume $v
  done
  run "wav-basic-t$t" wav @IN/basic.tap aus.wav --timing $t
  run "wav-zufall-t$t" wav @IN/zufall1000.bin aus.wav --timing $t --volume 5
done
for bad in "--timing 4" "--timing -1" "--timing x" "--timing" "--volume 8" "--volume -1" "--volume 3.5" \
  "--volume" "--tempo 2"; do
  # shellcheck disable=SC2086
  run "wav-bad-${bad// /_}" wav @IN/hallo.tap aus.wav $bad
done

# Header edits, valid and invalid, on MC and BASIC inputs.
edits=("--name NEU.COM" "--name LANGERNAME.TYPX" "--name OHNETYP" "--name .X" "--name ÄÖÜ.ß" "--name =" "--name"
  "--aadr 1234" "--aadr 0" "--aadr FFFF" "--aadr 1FFFF" "--aadr 123456789" "--aadr 00000000FFFF" "--aadr xyz" "--aadr"
  "--sadr 0300" "--sadr ffff" "--sadr -1" "--sadr G" "--aadr 2000 --sadr 2003 --name A.B" "--name A.B --name C.D")
for f in hallo.tap zaehler.sss basic.tap speicher.bin mc.tap; do
  for e in "${edits[@]}"; do
    # shellcheck disable=SC2086
    run "edit-$f-${e// /_}" tap "@IN/$f" aus.tap $e
  done
  run "edit-kcc-$f" kcc "@IN/$f" aus.kcc --name NEU.SSS --aadr 0401
  run "edit-wav-$f" wav "@IN/$f" aus.wav --aadr 4000 --sadr 4000 --timing 1
  run "edit-info-$f" info "@IN/$f" --name X.Y
done

# Batch forms.
batch_in=(@IN/hallo.tap @IN/hallo.kcc @IN/speicher.bin @IN/zaehler.sss @IN/basic.tap @IN/zufall1000.bin)
for cmd in tap kcc wav; do
  run "batch-$cmd" $cmd "${batch_in[@]}" -o aus -j 1
  run "batch-$cmd-j2" $cmd "${batch_in[@]}" -o aus -j 2
  run "batch-$cmd-bad" $cmd @IN/hallo.tap @IN/fehlt.tap @IN/leer.bin @IN/ordner @IN/zaehler.sss -o aus -j 1
  run "batch-$cmd-same-name" $cmd @IN/hallo.tap @IN/hallo.kcc -o aus -j 1
  run "batch-$cmd-abs" $cmd @IN/hallo.tap -o @W/aus
  run "batch-$cmd-no-o" $cmd @IN/hallo.tap @IN/zaehler.sss @IN/basic.tap
  run "batch-$cmd-edit" $cmd @IN/hallo.tap @IN/zaehler.sss -o aus --name X.Y
  run "batch-$cmd-j0" $cmd @IN/hallo.tap -o aus -j 0
  run "batch-$cmd-jx" $cmd @IN/hallo.tap -o aus -j x
  run "batch-$cmd-o-file" $cmd @IN/hallo.tap -o @IN/hallo.kcc
done
run batch-wav-timing wav "${batch_in[@]}" -o aus --timing 2 --volume 6 -j 2

# read.
for r in "${recordings[@]}"; do
  run "read-$r" read "@IN/$r" -o aus
  run "read-json-$r" read "@IN/$r" -o aus --json
done
run read-several read @IN/verrauscht.wav @IN/band44k.wav @IN/band.mp3 -o aus --json
run read-twice read @IN/band0.wav @IN/band0.wav -o aus
run read-abs read @IN/band1.wav -o @W/aus --json
run read-no-o read @IN/band0.wav
run read-no-input read -o aus
run read-out-is-file read @IN/band0.wav -o @IN/hallo.tap

echo "$cases Fälle, $differences mit Unterschied"
[ "$differences" -eq 0 ]
