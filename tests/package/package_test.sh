#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package, built with cpack from this build folder into a temporary one:
# lintian shows no error and no warning that is not overridden, both AppStream files
# pass appstreamcli, and the package holds what it promises. Then it is installed (as
# root with apt-get install ./bandlauf_*.deb, removed again afterwards; otherwise, or
# where a bandlauf is installed already, unpacked into a throw-away root) and run from
# the installed paths: bandlauf-cli --version, bandlauf-cli wav of an example, and
# bandlauf-lesen in a virtual display with the WAV file just written.
#
#   package_test.sh BUILD-DIRECTORY
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")/../.." && pwd)

fail() { echo "FEHLER: $*" >&2; exit 1; }
source "$here/scripts/x-display-lib.sh"

if [ -z "${BANDLAUF_PACKAGE_INNER:-}" ]; then
  need_tools cpack lintian appstreamcli dpkg-deb
  work=$(mktemp -d)
  installed=""
  cleanup() {
    if [ -n "$installed" ]; then
      DEBIAN_FRONTEND=noninteractive apt-get remove -y -q --purge bandlauf >/dev/null || echo "bandlauf ließ sich nicht entfernen" >&2
    fi
    rm -rf "$work"
  }
  trap cleanup EXIT
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null) || fail "cpack"
  debs=("$work"/out/bandlauf_*_amd64.deb)
  [ -f "${debs[0]}" ] || fail "kein Paket bandlauf_VERSION_amd64.deb"
  deb=${debs[0]}
  echo "Paket: $(basename "$deb"), $(stat -c %s "$deb") Bytes"

  # --- lintian and appstreamcli ---------------------------------------------------------
  lintian --fail-on error,warning "$deb" || fail "lintian"
  dpkg-deb -x "$deb" "$work/root"
  root=$work/root
  appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"

  # --- What the package holds -------------------------------------------------------------
  for f in usr/bin/bandlauf usr/bin/bandlauf-lesen usr/bin/bandlauf-cli \
           usr/share/bandlauf/bandlauf.qhc usr/share/bandlauf/bandlauf.qch \
           usr/share/applications/bandlauf.desktop usr/share/applications/bandlauf-lesen.desktop \
           usr/share/icons/hicolor/scalable/apps/bandlauf.svg usr/share/icons/hicolor/48x48/apps/bandlauf-lesen.png \
           usr/share/man/man1/bandlauf-cli.1.gz usr/share/bash-completion/completions/bandlauf-cli \
           usr/share/doc/bandlauf/copyright usr/share/doc/bandlauf/changelog.gz \
           usr/share/metainfo/de.bandlauf.Bandlauf.metainfo.xml usr/share/metainfo/de.bandlauf.Lesen.metainfo.xml; do
    [ -e "$root/$f" ] || fail "$f fehlt im Paket"
  done
  # The dependencies come from the libraries linked (dpkg-shlibdeps), in German words.
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libsndfile1 libflac12 libqt6widgets6 libpulse0 libz80ex1; do
    [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends ohne $lib: $depends"
  done
  description=$(dpkg-deb -f "$deb" Description)
  [[ $description == *"Kassettensignale des Z9001"*"Aufnahmen alter Kassetten"* ]] || fail "keine deutsche Beschreibung"
  # The release list of the metainfo is the changelog's.
  version=$(sed -n 's/^## \[\([0-9.]*\)\].*/\1/p' "$here/CHANGELOG.md" | head -1)
  grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/de.bandlauf.Lesen.metainfo.xml" ||
    fail "metainfo ohne Version $version"

  # --- Installed ------------------------------------------------------------------------------
  prefix=$root/usr
  before=$(dpkg-query -W -f='${Status}' bandlauf 2>/dev/null || true)
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null && [[ $before != *"install ok"* ]]; then
    installed=1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >/dev/null || fail "apt-get install"
    prefix=/usr
    echo "installiert mit apt-get"
  else
    echo "in einen Wegwerf-Ordner entpackt: $root"
  fi
  [ "$("$prefix/bin/bandlauf-cli" --version)" = "bandlauf-cli $version" ] || fail "--version"
  "$prefix/bin/bandlauf-cli" wav "$here/examples/hallo.tap" "$work/hallo.wav" || fail "bandlauf-cli wav"
  [ "$(head -c 4 "$work/hallo.wav")" = "RIFF" ] || fail "keine WAV-Datei"
  BANDLAUF_PACKAGE_INNER=1 in_virtual_display 1100x860 "$0" "$build" "$prefix" "$work/hallo.wav"
  if [ -n "$installed" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -q --purge bandlauf >/dev/null || fail "apt-get remove"
    installed=""
    [ ! -e /usr/bin/bandlauf-cli ] || fail "nach dem Entfernen ist bandlauf-cli noch da"
  fi
  echo "ok"
  exit
fi

# In the virtual display: the installed reading window opens the recording.
prefix=$2
wav=$3
unset QT_QPA_PLATFORM
"$prefix/bin/bandlauf-lesen" "$wav" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
wait_window "Bandlauf – Kassette lesen" >/dev/null || fail "kein Fenster 'Bandlauf – Kassette lesen'"
kill "$pid"
wait "$pid" 2>/dev/null || true
