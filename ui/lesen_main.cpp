// SPDX-License-Identifier: MIT
// The reading window program "bandlauf-lesen": German Qt texts, its own desktop entry
// and icon, the recordings named on the command line read at once.
#include <QApplication>
#include <QIcon>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "decode/stderr_filter.h"
#include "ui/application.h"
#include "ui/reading_window.h"

namespace {

constexpr const char* NoDisplayText =
    "bandlauf-lesen: Keine grafische Anzeige gefunden. Das Fenster braucht eine laufende "
    "Bildschirmsitzung (DISPLAY oder WAYLAND_DISPLAY).\n";
constexpr const char* UsageText = "Aufruf: bandlauf-lesen [AUFNAHME...]\n";

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// Qt ends the process when its platform plugin finds no display: the German line alone.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type == QtFatalMsg) {
    std::fputs(NoDisplayText, stderr);
    std::_Exit(1);
  }
}

QIcon ReadingIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QString(":/bandlauf/icons/bandlauf-lesen-%1.png").arg(size), QSize(size, size));
  return icon;
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace bandlauf;
  // A save beyond the file size limit fails with its German message instead of ending
  // the program.
  std::signal(SIGXFSZ, SIG_IGN);
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "-h" || std::string_view(argv[i]) == "--help") {
      std::fputs(UsageText, stdout);
      return 0;
    }
  if (!HasDisplay()) {
    std::fputs(NoDisplayText, stderr);
    return 1;
  }
  const QtMessageHandler previous = qInstallMessageHandler(StartupMessageHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  // A decoder library's own English lines about a damaged MP3 stay off the terminal and
  // become the recording's warning, as in `bandlauf-cli read`; Qt's lines pass.
  TStderrFilter::Install();
  SetUpApplication(app);
  // Its own name, desktop entry and window class: the desktop keeps it apart from the
  // main window.
  QApplication::setApplicationName("bandlauf-lesen");
  QGuiApplication::setDesktopFileName("bandlauf-lesen");
  QApplication::setWindowIcon(ReadingIcon());
  TReadingWindow window;
  window.SetHelpFile(InstalledHelpFile());
  window.RefreshSources();
  QStringList paths = QApplication::arguments().mid(1);
  window.show();
  if (!paths.isEmpty()) window.OpenRecordings(paths);
  return app.exec();
}
