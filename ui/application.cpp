// SPDX-License-Identifier: MIT
// The application settings made before the window shows.
#include "ui/application.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

#include "ui/dialogs.h"

namespace bandlauf {

bool SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(ApplicationTitle);
  // The desktop finds the task bar's icon and name through the installed bandlauf.desktop.
  QGuiApplication::setDesktopFileName(DesktopFileName);
  QApplication::setWindowIcon(ApplicationIcon());
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // The window is laid out in pixels for this style, whatever the desktop prefers.
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  auto* qtTexts = new QTranslator(&app);
  if (!qtTexts->load(QLocale(QLocale::German), "qtbase", "_",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qtTexts;
    return false;
  }
  QApplication::installTranslator(qtTexts);
  return true;
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QString(":/bandlauf/icons/bandlauf-%1.png").arg(size), QSize(size, size));
  return icon;
}

QString InstalledHelpFile() {
  // Beside the program in its build folder; installed, in share/bandlauf beside bin/.
  const QDir bin(QApplication::applicationDirPath());
  if (bin.exists("bandlauf.qhc")) return bin.filePath("bandlauf.qhc");
  return QDir(bin.filePath("../share/bandlauf")).absoluteFilePath("bandlauf.qhc");
}

}  // namespace bandlauf
