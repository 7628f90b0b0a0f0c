# SPDX-License-Identifier: MIT
# What scripts/with-pulse.sh and scripts/with-pipewire.sh share: the argument and tool
# checks, stopping the server's processes on every exit, and running the command with
# the null sink as default sink. Sourced, not run; the caller sets name (its prefix in
# messages) and adds every process it starts to pids.

pids=()

# Stops with the usage line when no command was given.
require_command() {
  if [ $# -eq 0 ]; then
    echo "Aufruf: $0 BEFEHL [ARGUMENTE...]" >&2
    exit 2
  fi
}

# require_tools "PACKAGES" TOOL...: stops when one of the tools is missing.
require_tools() {
  local packages=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$name: $tool fehlt ($packages)" >&2
      exit 1
    fi
  done
}

# Ends the processes in pids, the last started first, and removes the folder $dir.
stop_servers() {
  local pid i
  # Stopped processes (a test may have left one so) must be woken to end.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$dir"
}

# Makes $sink the default sink, runs the command and exits with its status; the EXIT
# trap stops the servers.
run_command() {
  pactl set-default-sink "$sink" >/dev/null
  set +e
  "$@"
  local status=$?
  set -e
  exit $status
}
