// SPDX-License-Identifier: MIT
// Bandlauf's window program: German Qt texts, the help collection beside the executable,
// the main window and the event loop.
#include <QApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "audio/async_player.h"
#include "ui/application.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

namespace bandlauf {

namespace {

constexpr const char* NoDisplayText =
    "bandlauf: Keine grafische Anzeige gefunden. Das Fenster braucht eine laufende "
    "Bildschirmsitzung (DISPLAY oder WAYLAND_DISPLAY).\n";

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// What Qt said while it looked for a display; shown only once a display was found.
QStringList StartupMessages;

// Qt ends the process when its platform plugin finds no display. Its English lines about
// the plugins are then left out: the user reads the German message alone.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::fputs(NoDisplayText, stderr);
    std::_Exit(1);
  }
  if (type != QtDebugMsg) StartupMessages.append(message);
}

}  // namespace

}  // namespace bandlauf

int main(int argc, char* argv[]) {
  using namespace bandlauf;
  // A save beyond the file size limit (ulimit -f) then fails with EFBIG and its German
  // message, instead of killing the window with the temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  if (!HasDisplay()) {
    std::fputs(NoDisplayText, stderr);
    return 1;
  }
  const QtMessageHandler previous = qInstallMessageHandler(StartupMessageHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  for (const QString& message : StartupMessages) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());

  SetUpApplication(app);

  TfrmBandlauf frmBandlauf(CreatePulseDevice(), std::make_shared<TQtDialogs>());
  frmBandlauf.SetHelpFile(InstalledHelpFile());
  frmBandlauf.show();
  return app.exec();
}
