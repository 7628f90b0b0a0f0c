#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command against a private PulseAudio server of its own and stops the server
# afterwards, also when the command fails.
#
#   scripts/with-pulse.sh COMMAND [ARGS...]
#
# The server gets its own runtime folder, anonymous access on its socket and one null
# sink "bandlauf" (22050 Hz, unsigned 8 bit, mono, no rewinds) as the default sink.
# The command sees PULSE_SERVER, BANDLAUF_TEST_PULSE=1, BANDLAUF_TEST_SERVER=pulse,
# BANDLAUF_TEST_SINK=bandlauf and BANDLAUF_TEST_PULSE_PID (the server, for tests that
# make it go away or hang). scripts/with-pipewire.sh does the same with PipeWire.
set -euo pipefail

name=with-pulse
source "$(dirname "$0")/sound-server-lib.sh"
require_command "$@"
require_tools "Pakete pulseaudio und pulseaudio-utils" pulseaudio pactl

dir=$(mktemp -d /tmp/bandlauf-pulse.XXXXXX)
trap stop_servers EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$dir/runtime" "$dir/state" "$dir/home"
chmod 700 "$dir/runtime"
socket="$dir/runtime/native"
sink=bandlauf

# The server refuses root without --system unless it has a home and a runtime folder
# of its own; it then only warns.
HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime" \
PULSE_STATE_PATH="$dir/state" \
  pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit --disallow-module-loading=no \
    --use-pid-file=no --system=no -F /dev/null --log-target=file:"$dir/server.log" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$socket" \
    --load="module-null-sink sink_name=$sink rate=22050 format=u8 channels=1 norewinds=1" \
    >/dev/null 2>&1 &
server_pid=$!
pids+=($server_pid)

export PULSE_SERVER="unix:$socket"
export BANDLAUF_TEST_PULSE=1
export BANDLAUF_TEST_SERVER=pulse
export BANDLAUF_TEST_SINK=$sink
export BANDLAUF_TEST_PULSE_PID=$server_pid
unset PULSE_COOKIE

ready=""
for _ in $(seq 100); do
  if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
  if pactl info >/dev/null 2>&1; then ready=1; break; fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "with-pulse: der Soundserver ist nicht angelaufen" >&2
  cat "$dir/server.log" >&2 2>/dev/null || true
  exit 1
fi
run_command "$@"
