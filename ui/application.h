// SPDX-License-Identifier: MIT
// What the program sets on the application object before it shows its window.
#pragma once

class QApplication;
class QIcon;
class QString;

namespace bandlauf {

// The name of the installed desktop entry, without ".desktop".
inline constexpr const char* DesktopFileName = "bandlauf";

// Bandlauf's icon, for every window of the program.
QIcon ApplicationIcon();

// The application title "BANDLAUF", the desktop entry's name, the icon, the Fusion style
// the window is laid out for, and Qt's own texts (dialog buttons, file dialog) in German.
// Returns whether Qt's German translation was found.
bool SetUpApplication(QApplication& app);

// The help collection: beside the running executable (a build folder), else in
// share/bandlauf beside its bin/ folder (installed).
QString InstalledHelpFile();

}  // namespace bandlauf
