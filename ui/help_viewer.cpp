// SPDX-License-Identifier: MIT
// The help window over the compiled Qt help collection: contents, pages, Back, Forward, Home.
#include "ui/help_viewer.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHelpContentModel>
#include <QHelpEngine>
#include <QHelpLink>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace bandlauf {

THelpBrowser::THelpBrowser(QHelpEngineCore* engine, QWidget* parent)
    : QTextBrowser(parent), FEngine(engine) {
  // QTextBrowser hands every absolute link that is not a local file to the desktop,
  // "qthelp:" ones included: follow the links here instead.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, &THelpBrowser::FollowLink);
}

QVariant THelpBrowser::loadResource(int type, const QUrl& name) {
  if (name.scheme() == "qthelp") return FEngine->fileData(name);
  return QTextBrowser::loadResource(type, name);
}

void THelpBrowser::FollowLink(const QUrl& url) {
  const QString scheme = url.scheme();
  if (scheme == "http" || scheme == "https" || scheme == "mailto")
    QDesktopServices::openUrl(url);
  else
    setSource(url);
}

THelpViewer::THelpViewer(QObject* parent) : QObject(parent) {}
THelpViewer::~THelpViewer() = default;

void THelpViewer::SetHelpFile(const QString& collectionFile) {
  if (collectionFile == FHelpFile) return;
  FHelpFile = collectionFile;
  // The window reads from the engine: both go.
  FBrowser = nullptr;
  FContents = nullptr;
  FBack = FForward = FHome = nullptr;
  FWindow.reset();
  FEngine.reset();
}

bool THelpViewer::SetUp() {
  if (FEngine) return true;
  if (FHelpFile.isEmpty() || !QFileInfo::exists(FHelpFile)) return false;
  auto engine = std::make_unique<QHelpEngine>(FHelpFile);
  // The collection may lie in a folder the user can't write to.
  engine->setReadOnly(true);
  if (!engine->setupData()) return false;
  FEngine = std::move(engine);
  return true;
}

void THelpViewer::CreateWindow() {
  FWindow = std::make_unique<QWidget>(nullptr, Qt::Window);
  FWindow->setObjectName("HelpWindow");
  FWindow->setWindowTitle("BANDLAUF – Hilfe");
  FWindow->resize(760, 520);
  auto* layout = new QVBoxLayout(FWindow.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* tools = new QToolBar(FWindow.get());
  tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QStyle* style = FWindow->style();
  FBack = tools->addAction(style->standardIcon(QStyle::SP_ArrowBack), "Zurück");
  FForward = tools->addAction(style->standardIcon(QStyle::SP_ArrowForward), "Vorwärts");
  FHome = tools->addAction(style->standardIcon(QStyle::SP_DirHomeIcon), "Startseite");
  FBack->setShortcut(QKeySequence::Back);
  FForward->setShortcut(QKeySequence::Forward);
  FBack->setEnabled(false);
  FForward->setEnabled(false);
  layout->addWidget(tools);

  auto* split = new QSplitter(FWindow.get());
  // The table of contents of the help project, as the help engine reads it.
  FContents = new QTreeView(split);
  FContents->setObjectName("HelpContents");
  FContents->setModel(FEngine->contentModel());
  FContents->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FContents->setHeaderHidden(true);
  split->addWidget(FContents);
  FBrowser = new THelpBrowser(FEngine.get(), split);
  FBrowser->setObjectName("HelpBrowser");
  split->addWidget(FBrowser);
  split->setStretchFactor(1, 1);
  split->setSizes({200, 560});
  layout->addWidget(split, 1);

  connect(FBack, &QAction::triggered, FBrowser, &QTextBrowser::backward);
  connect(FForward, &QAction::triggered, FBrowser, &QTextBrowser::forward);
  connect(FHome, &QAction::triggered, this, [this] { FBrowser->setSource(FHomeUrl); });
  connect(FBrowser, &QTextBrowser::backwardAvailable, FBack, &QAction::setEnabled);
  connect(FBrowser, &QTextBrowser::forwardAvailable, FForward, &QAction::setEnabled);
  connect(FBrowser, &QTextBrowser::sourceChanged, this, &THelpViewer::SelectInContents);
  // A click or Enter on an entry shows its page.
  auto show = [this](const QModelIndex& index) {
    QHelpContentItem* item = FEngine->contentModel()->contentItemAt(index);
    if (item && item->url() != FBrowser->source()) FBrowser->setSource(item->url());
  };
  connect(FContents, &QTreeView::activated, this, show);
  connect(FContents, &QTreeView::clicked, this, show);
  connect(FEngine->contentModel(), &QHelpContentModel::contentsCreated, this, [this] {
    FContents->expandAll();
    SelectInContents(FBrowser->source());
  });
  // The engine may have read the contents before the window existed.
  FContents->expandAll();
}

void THelpViewer::SelectInContents(QUrl page) {
  if (!FContents || !FBrowser) return;
  page.setFragment({});
  const QModelIndex index = IndexOf(page);
  if (index.isValid()) FContents->setCurrentIndex(index);
}

QModelIndex THelpViewer::IndexOf(const QUrl& page, const QModelIndex& parent) const {
  QHelpContentModel* model = FEngine->contentModel();
  for (int row = 0; row < model->rowCount(parent); ++row) {
    const QModelIndex index = model->index(row, 0, parent);
    if (QHelpContentItem* item = model->contentItemAt(index); item && item->url() == page) return index;
    if (const QModelIndex below = IndexOf(page, index); below.isValid()) return below;
  }
  return {};
}

bool THelpViewer::ShowTopic(const QString& id) {
  if (!SetUp()) return false;
  const QList<QHelpLink> links = FEngine->documentsForIdentifier(id);
  if (links.isEmpty()) return false;
  if (!FWindow) CreateWindow();
  FHomeUrl = links.first().url;
  FBrowser->setSource(FHomeUrl);
  FWindow->show();
  FWindow->raise();
  FWindow->activateWindow();
  return true;
}

}  // namespace bandlauf
