#include "ui/help_viewer.h"

#include <QFileInfo>
#include <QHelpEngineCore>
#include <QHelpLink>
#include <QVBoxLayout>

THelpBrowser::THelpBrowser(QHelpEngineCore* engine, QWidget* parent)
    : QTextBrowser(parent), FEngine(engine) {
  setOpenExternalLinks(true);
}

QVariant THelpBrowser::loadResource(int type, const QUrl& name) {
  if (name.scheme() == "qthelp") return FEngine->fileData(name);
  return QTextBrowser::loadResource(type, name);
}

THelpViewer::THelpViewer(QObject* parent) : QObject(parent) {}
THelpViewer::~THelpViewer() = default;

void THelpViewer::SetHelpFile(const QString& collectionFile) {
  if (collectionFile == FHelpFile) return;
  FHelpFile = collectionFile;
  // The window reads from the engine: both go.
  FBrowser = nullptr;
  FWindow.reset();
  FEngine.reset();
}

bool THelpViewer::SetUp() {
  if (FEngine) return true;
  if (FHelpFile.isEmpty() || !QFileInfo::exists(FHelpFile)) return false;
  auto engine = std::make_unique<QHelpEngineCore>(FHelpFile);
  // The collection may lie in a folder the user can't write to.
  engine->setReadOnly(true);
  if (!engine->setupData()) return false;
  FEngine = std::move(engine);
  return true;
}

bool THelpViewer::ShowTopic(const QString& id) {
  if (!SetUp()) return false;
  const QList<QHelpLink> links = FEngine->documentsForIdentifier(id);
  if (links.isEmpty()) return false;
  if (!FWindow) {
    FWindow = std::make_unique<QWidget>(nullptr, Qt::Window);
    FWindow->setObjectName("HelpWindow");
    FWindow->setWindowTitle("BANDLAUF – Hilfe");
    FWindow->resize(560, 480);
    auto* layout = new QVBoxLayout(FWindow.get());
    layout->setContentsMargins(0, 0, 0, 0);
    FBrowser = new THelpBrowser(FEngine.get(), FWindow.get());
    FBrowser->setObjectName("HelpBrowser");
    layout->addWidget(FBrowser);
  }
  FBrowser->setSource(links.first().url);
  FWindow->show();
  FWindow->raise();
  FWindow->activateWindow();
  return true;
}
