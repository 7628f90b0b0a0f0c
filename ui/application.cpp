#include "ui/application.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

#include "ui/dialogs.h"

bool SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(ApplicationTitle);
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

QString HelpFileBesideExecutable() {
  return QDir(QApplication::applicationDirPath()).filePath("bandlauf.qhc");
}
