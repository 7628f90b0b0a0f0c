// SPDX-License-Identifier: MIT
// How long the reading window takes to show recordings: from OpenRecordings until the
// strips and lists are filled (ReadingShown), and the process's peak memory after it.
//
//   QT_QPA_PLATFORM=offscreen build/bench/reading_window_open AUFNAHME...
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <sys/resource.h>

#include <cstdio>

#include "ui/reading_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  bandlauf::TReadingWindow window;
  window.show();
  QElapsedTimer clock;
  QObject::connect(&window, &bandlauf::TReadingWindow::ReadingShown, [&] {
    // One paint of every strip belongs to showing it.
    window.repaint();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.2f s bis zur Anzeige, %d Dateien, Spitze %.1f MiB\n", seconds,
                window.FileList()->topLevelItemCount(), static_cast<double>(usage.ru_maxrss) / 1024);
    app.quit();
  });
  clock.start();
  window.OpenRecordings(QApplication::arguments().mid(1));
  return app.exec();
}
