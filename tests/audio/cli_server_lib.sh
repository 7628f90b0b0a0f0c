# SPDX-License-Identifier: MIT
# What the play and record tests of the CLI share: the check that the private sound
# server is there, the work folder, the check helper, and the hung-server case. Sourced
# by cli_play_test.sh and cli_record_test.sh after they have set cli.

if [ -z "${BANDLAUF_TEST_PULSE:-}" ]; then
  echo "FEHLER: kein privater Soundserver; über scripts/with-pulse.sh oder ./test.sh starten" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # what is checked, then the condition
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FEHLER: $what" >&2; fail=1; fi
}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
server=${BANDLAUF_TEST_SERVER:-pulse}  # pulse or pipewire, as the suite runs

# check_hung_server MESSAGE_PATTERN CLI_ARGS...: runs the CLI with its arguments on a
# server of its own, stops (not ends) the server after 2 s and checks that the run
# ends within 10 s with 1 and a message matching the pattern; the server is woken
# afterwards. On PipeWire the graph (pipewire) and its pulse server (pipewire-pulse)
# are stopped in turn.
check_hung_server() {
  local pattern=$1 target rc ms
  shift
  local hang_targets="BANDLAUF_TEST_PULSE_PID"
  [ "$server" = pipewire ] && hang_targets="BANDLAUF_TEST_PIPEWIRE_PID BANDLAUF_TEST_PULSE_PID"
  for target in $hang_targets; do
    "$here/scripts/with-$server.sh" bash -c '
      err=$1 target=$2 msfile=$3; shift 3
      timeout 60 "$@" 2>"$err" & pid=$!
      sleep 2
      victim=${!target}
      kill -STOP "$victim"
      start=$(date +%s%N)
      wait "$pid"; rc=$?
      end=$(date +%s%N)
      kill -CONT "$victim"
      echo $(( (end - start) / 1000000 )) >"$msfile"
      exit $rc' _ "$work/err" "$target" "$work/ms" "$cli" "$@"
    rc=$?
    ms=$(cat "$work/ms" 2>/dev/null || echo 99999)
    rm -f "$work/ms"
    check "$target angehalten: 1 (war $rc)" test "$rc" -eq 1
    check "$target angehalten: deutsche Meldung" grep -q "$pattern" "$work/err"
    check "$target angehalten: Ende nach höchstens 10 s (nach $ms ms)" test "$ms" -le 10000
  done
}
