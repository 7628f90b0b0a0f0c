# SPDX-License-Identifier: MIT
# The Debian package (cpack -G DEB in a build folder; scripts/package.sh from a clean
# clone): bandlauf_VERSION-1_amd64.deb with the three programs, the help, the desktop
# entries and icons, the AppStream metadata, the man page and bash completion, and
# /usr/share/doc/bandlauf.
set(BANDLAUF_MAINTAINER "Die Bandlauf-Entwickler <bandlauf@bandlauf.de>"
    CACHE STRING "Maintainer of the Debian package: name <address>")
set(BANDLAUF_DEB_RELEASE 1 CACHE STRING "Debian revision of the package")
set(BANDLAUF_DEB_VERSION "${PROJECT_VERSION}-${BANDLAUF_DEB_RELEASE}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bandlauf)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${BANDLAUF_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BANDLAUF_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link, worked out by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What no linked library names, so dpkg-shlibdeps cannot see it: libpulse is opened
# with dlopen on the first sound (audio/pulse_device.cpp); Qt loads its platform plugin
# (xcb) and, for the help, its SQLite driver as plugins. Qt's own German texts (file
# dialogs) are welcome but not needed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpulse0, qt6-qpa-plugins, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pulseaudio | pipewire-pulse")
# German, as everything the user reads: the short line, then the long text, which
# CPack indents for the control file (an empty line becomes " .").
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kassettensignale des Z9001 erzeugen und zurücklesen")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Bandlauf macht aus Programmdateien des Heimcomputers Z9001 (auch KC 85/1,
KC 87) Kassettensignale: Es öffnet Banddateien, Blockabbilder, Dateien ohne
Blocknummern, BASIC-Programme und Speicherabzüge, ändert den Bandkopf,
schreibt das Signal in eine WAV-Datei oder spielt es über den Soundserver ab,
damit ein echter Rechner es laden kann.

Umgekehrt liest es Aufnahmen alter Kassetten (WAV, FLAC, Ogg, MP3, AIFF oder
live vom Line-in) ohne Einstellungen zurück in Banddateien und führt mehrere
Aufnahmen eines Bandes zusammen.

Das Paket enthält das Fenster bandlauf, das Fenster bandlauf-lesen zum
Zurücklesen und das Kommandozeilenwerkzeug bandlauf-cli.")
include(CPack)
