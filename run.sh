#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds and starts Bandlauf.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
if [ -x "$here/build/ui/bandlauf" ]; then
  exec "$here/build/ui/bandlauf" "$@"
fi
exec "$here/build/cli/bandlauf-cli" --help
