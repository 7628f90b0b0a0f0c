#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the suite against a private
# PulseAudio server (scripts/with-pulse.sh), the live tests once more against a private
# PipeWire stack (scripts/with-pipewire.sh), then the sanitizer runs and the fuzzers
# (scripts/reliability.sh).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
(cd "$here/build" && "$here/scripts/with-pulse.sh" ctest --output-on-failure -j"$(nproc)")
(cd "$here/build" && "$here/scripts/with-pipewire.sh" ctest --output-on-failure -L pulse)
"$here/scripts/reliability.sh"
