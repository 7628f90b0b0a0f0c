#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds and starts Bandlauf.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/scripts/deps.sh"
# ./run.sh web: builds the web page and serves it on http://localhost:8000.
if [ "${1:-}" = web ]; then
  "$here/scripts/build-web.sh"
  echo "Bandlauf im Browser: http://localhost:8000 (Strg+C beendet)"
  exec python3 -m http.server 8000 --bind 127.0.0.1 --directory "$here/build-web/site"
fi
"$here/scripts/build.sh"
if [ -x "$here/build/ui/bandlauf" ]; then
  exec "$here/build/ui/bandlauf" "$@"
fi
exec "$here/build/cli/bandlauf-cli" --help
