#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of bandlauf-cli (cli/bandlauf-cli.bash) with bash-completion's
# helpers: commands, each command's options, an option's values, and per argument the
# kind of file it takes. Usage: completion_test.sh COMPLETION_FILE
set -euo pipefail
completion=$(realpath "$1")
helpers=/usr/share/bash-completion/bash_completion
[ -f "$helpers" ] || { echo "bash-completion fehlt ($helpers)" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
mkdir ordner
touch band.tap prog.kcc spiel.sss notiz.txt ton.wav ton.flac alt.mp3

# bash-completion's functions are not written for -e and -u.
set +eu
# shellcheck disable=SC1090
source "$helpers"
# shellcheck disable=SC1090
source "$completion"

failed=0
# expect "WORDS TYPED" "EXPECTED COMPLETIONS, sorted, space-separated"; the last word is
# the one being completed (empty after a trailing blank).
expect() {
  local line=$1 want=$2
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _bandlauf_cli bandlauf-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$want" ]; then
    echo "„$line“: erwartet „$want“, bekommen „$got“" >&2
    failed=1
  fi
}

expect "bandlauf-cli " "--help --version info kcc list play read record tap wav"
expect "bandlauf-cli re" "read record"
expect "bandlauf-cli read -" "--help --json -j -o"
expect "bandlauf-cli wav band.tap --t" "--timing"
expect "bandlauf-cli wav band.tap --timing " "0 1 2 3"
expect "bandlauf-cli play band.tap --volume " "0 1 2 3 4 5 6 7"
# Tape images first, recordings for read, a WAV file as the output of wav, folders for -o.
expect "bandlauf-cli info " "band.tap ordner prog.kcc spiel.sss"
expect "bandlauf-cli wav band.tap " "ordner ton.wav"
expect "bandlauf-cli tap prog.kcc " "band.tap ordner"
expect "bandlauf-cli kcc band.tap " "ordner prog.kcc spiel.sss"
expect "bandlauf-cli read " "alt.mp3 ordner ton.flac ton.wav"
expect "bandlauf-cli read ton.wav -o " "ordner"
expect "bandlauf-cli record --wav " "ordner ton.wav"
# A batch takes any number of inputs; info takes one, then nothing.
expect "bandlauf-cli wav -o ordner band.tap " "band.tap ordner prog.kcc spiel.sss"
expect "bandlauf-cli info band.tap " ""
expect "bandlauf-cli list -" "--help --hex --json"
expect "bandlauf-cli list " "band.tap ordner prog.kcc spiel.sss"
# A memory dump may have any name: with no tape image there, every file.
expect "bandlauf-cli info n" "notiz.txt"
exit $failed
