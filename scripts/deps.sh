#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages listed in deps/debian-packages.txt that are missing.
# Quiet and fast when everything is present.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/deps/debian-packages.txt")
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Fehlende Pakete: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Bitte als root ausführen oder vorher installieren: apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
