// SPDX-License-Identifier: MIT
// The help window over the compiled Qt help collection: contents, pages, Back, Forward, Home.
#include "ui/help_viewer.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHelpContentModel>
#include <QHelpEngine>
#include <QHelpLink>
#include <QScreen>
#include <QWindow>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace bandlauf {

namespace {

// The help window's size when the screen has room for it.
constexpr int HelpWidth = 760;
constexpr int HelpHeight = 520;

}  // namespace

QRect HelpFramePlace(const QRect& mainFrame, QSize frame, const QRect& area) {
  frame = frame.boundedTo(area.size());
  QRect place(QPoint(), frame);
  const int top = std::clamp(mainFrame.top(), area.top(), area.bottom() + 1 - frame.height());
  if (mainFrame.right() + frame.width() <= area.right())
    place.moveTopLeft({mainFrame.right() + 1, top});
  else if (mainFrame.left() - frame.width() >= area.left())
    place.moveTopLeft({mainFrame.left() - frame.width(), top});
  else
    place.moveCenter(area.center());
  // Inside the area, whatever the main window's place.
  place.moveLeft(std::clamp(place.left(), area.left(), area.right() + 1 - frame.width()));
  place.moveTop(std::clamp(place.top(), area.top(), area.bottom() + 1 - frame.height()));
  return place;
}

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
  FWindow->resize(HelpWidth, HelpHeight);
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

bool THelpViewer::ShowTopic(const QString& id, QWidget* mainWindow) {
  if (!SetUp()) return false;
  const QList<QHelpLink> links = FEngine->documentsForIdentifier(id);
  if (links.isEmpty()) return false;
  if (!FWindow) CreateWindow();
  FHomeUrl = links.first().url;
  FBrowser->setSource(FHomeUrl);
  if (!FWindow->isVisible() && mainWindow) PlaceBeside(mainWindow);
  FWindow->show();
  if (QWindow* handle = FWindow->windowHandle()) handle->installEventFilter(this);
  FWindow->raise();
  FWindow->activateWindow();
  return true;
}

// Before the window is shown its frame is not known: the main window's frame stands in
// for it (the same window manager draws both), and the client area is placed, which
// every window manager keeps where it is asked. Once the window manager has framed the
// window, a frame that turned out larger is moved back inside.
void THelpViewer::PlaceBeside(QWidget* mainWindow) {
  QScreen* screen = mainWindow->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect mainFrame = mainWindow->frameGeometry();
  const QRect mainClient = mainWindow->geometry();
  const QMargins decoration(mainClient.left() - mainFrame.left(), mainClient.top() - mainFrame.top(),
                            mainFrame.right() - mainClient.right(), mainFrame.bottom() - mainClient.bottom());
  const QRect frame = HelpFramePlace(mainFrame, QSize(HelpWidth, HelpHeight).grownBy(decoration), area);
  FWindow->setGeometry(frame.marginsRemoved(decoration));
  FPlaceArea = area;
}

bool THelpViewer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && FWindow && watched == FWindow->windowHandle() && !FPlaceArea.isEmpty() &&
      FWindow->windowHandle()->isExposed()) {
    const QRect area = std::exchange(FPlaceArea, QRect());
    const QRect frame = FWindow->frameGeometry();
    if (!area.contains(frame)) {
      const QSize client = FWindow->size() - (frame.size() - frame.size().boundedTo(area.size()));
      FWindow->resize(client);
      const QRect inside = HelpFramePlace(frame, frame.size().boundedTo(area.size()), area);
      const int left = std::clamp(frame.left(), area.left(), area.right() + 1 - inside.width());
      const int top = std::clamp(frame.top(), area.top(), area.bottom() + 1 - inside.height());
      FWindow->move(left, top);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace bandlauf
