#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command against a private PipeWire stack of its own (session D-Bus, pipewire,
# wireplumber, pipewire-pulse) and stops it afterwards, also when the command fails.
#
#   scripts/with-pipewire.sh COMMAND [ARGS...]
#
# Everything lives in a folder of its own (runtime, configuration, state), so nothing
# of the user's desktop is read or touched. The graph runs at 22050 Hz only, so that the
# signal reaches the sink unresampled; the null sink "bandlauf" (22050 Hz, unsigned
# 8 bit, mono) is the default sink. The command sees what scripts/with-pulse.sh gives
# (PULSE_SERVER, BANDLAUF_TEST_PULSE=1, BANDLAUF_TEST_SINK, BANDLAUF_TEST_PULSE_PID, the
# pulse server) and BANDLAUF_TEST_SERVER=pipewire, BANDLAUF_TEST_PIPEWIRE_PID (pipewire),
# BANDLAUF_TEST_PERIOD (the graph's period in samples).
set -euo pipefail

name=with-pipewire
source "$(dirname "$0")/sound-server-lib.sh"
require_command "$@"
require_tools "Pakete dbus, pipewire, wireplumber, pipewire-pulse, pulseaudio-utils" \
  dbus-daemon pipewire wireplumber pipewire-pulse pactl

dir=$(mktemp -d /tmp/bandlauf-pipewire.XXXXXX)
trap stop_servers EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$dir/runtime" "$dir/config/pipewire/pipewire.conf.d" "$dir/state" "$dir/home" "$dir/data"
chmod 700 "$dir/runtime"
sink=bandlauf

# One clock rate for the whole graph: nothing is resampled on the way to the sink. A
# period of at least 4096 samples (186 ms): the recorder's low latency would otherwise
# shrink it to 10 ms, and on a busy machine a graph with short periods drops whole
# periods of every stream (paplay's signal breaks as well; no client is told). With
# 1024 and 2048 samples that happened under load on a 2-core VM, with 4096 not.
cat >"$dir/config/pipewire/pipewire.conf.d/10-bandlauf.conf" <<'EOF'
context.properties = {
    default.clock.rate          = 22050
    default.clock.allowed-rates = [ 22050 ]
    default.clock.min-quantum   = 4096
    default.clock.quantum       = 4096
    default.clock.max-quantum   = 8192
}
EOF

export HOME="$dir/home"
export XDG_RUNTIME_DIR="$dir/runtime"
export XDG_CONFIG_HOME="$dir/config"
export XDG_STATE_HOME="$dir/state"
export XDG_DATA_HOME="$dir/data"
export PIPEWIRE_RUNTIME_DIR="$dir/runtime"
export PULSE_RUNTIME_PATH="$dir/runtime/pulse"
unset PIPEWIRE_REMOTE PULSE_COOKIE DISPLAY WAYLAND_DISPLAY

dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/runtime/bus" >"$dir/dbus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/runtime/bus"

pipewire >"$dir/pipewire.log" 2>&1 &
pipewire_pid=$!
pids+=($pipewire_pid)
for _ in $(seq 100); do [ -S "$dir/runtime/pipewire-0" ] && break; sleep 0.05; done
wireplumber >"$dir/wireplumber.log" 2>&1 &
pids+=($!)
pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
pulse_pid=$!
pids+=($pulse_pid)

export PULSE_SERVER="unix:$dir/runtime/pulse/native"
export BANDLAUF_TEST_PULSE=1
export BANDLAUF_TEST_SERVER=pipewire
export BANDLAUF_TEST_SINK=$sink
export BANDLAUF_TEST_PULSE_PID=$pulse_pid
export BANDLAUF_TEST_PIPEWIRE_PID=$pipewire_pid
# The graph's period: samples that sound after a client's stop, beyond its reach.
export BANDLAUF_TEST_PERIOD=4096

ready=""
for _ in $(seq 100); do
  if pactl info >/dev/null 2>&1; then ready=1; break; fi
  sleep 0.1
done
if [ -n "$ready" ]; then
  pactl load-module module-null-sink sink_name="$sink" rate=22050 format=u8 channels=1 \
    sink_properties=node.description=Bandlauf >/dev/null || ready=""
fi
if [ -n "$ready" ]; then
  ready=""
  # The sink is there once the session manager has taken it up.
  for _ in $(seq 100); do
    if pactl list short sinks 2>/dev/null | grep -q "	$sink	"; then ready=1; break; fi
    sleep 0.1
  done
fi
if [ -z "$ready" ]; then
  echo "with-pipewire: PipeWire ist nicht angelaufen" >&2
  tail -n 20 "$dir"/*.log >&2 2>/dev/null || true
  exit 1
fi
run_command "$@"
