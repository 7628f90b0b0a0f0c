#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The web page's tests in a real browser: builds the page (build-web/site) and the CLI it
# is compared with (and the native reading view), installs the test driver from the committed lock file (npm ci), and
# runs node's test runner on web/test with Debian's chromium, headless. The play test
# runs against a private PulseAudio server (scripts/with-pulse.sh).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/deps.sh"
if ! command -v npm >/dev/null; then
  # Debian's nodejs comes without npm; a nodejs from elsewhere brings its own.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends npm
fi
"$here/scripts/build-web.sh"
# The CLI, and the native view of a reading the page is set beside.
cmake --build "$here/build" --target bandlauf-cli reading_view_json -j"${BANDLAUF_JOBS:-2}"
cd "$here/web"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
"$here/scripts/with-pulse.sh" node --test --test-concurrency=1 test/
