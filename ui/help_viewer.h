// SPDX-License-Identifier: MIT
// The help window: the pages of the compiled Qt help collection beside the executable,
// with the collection's table of contents beside them and Back, Forward and Home.
#pragma once

#include <QModelIndex>
#include <QRect>
#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <memory>

class QAction;
class QHelpContentModel;
class QTreeView;
class QHelpEngine;
class QHelpEngineCore;

namespace bandlauf {

// Where the help window's frame goes, given the main window's frame and the available
// area of its screen: beside the main window (right of it, else left of it) with the
// top edges in line, else in the middle of the area; always inside the area, and no
// larger than it.
QRect HelpFramePlace(const QRect& mainFrame, QSize frame, const QRect& area);

// Reads the pages out of the collection. Links between them stay in the window; links
// to the web go to the desktop's browser.
class THelpBrowser : public QTextBrowser {
  Q_OBJECT
public:
  explicit THelpBrowser(QHelpEngineCore* engine, QWidget* parent = nullptr);
  QVariant loadResource(int type, const QUrl& name) override;

private:
  void FollowLink(const QUrl& url);

  QHelpEngineCore* FEngine;
};

// Owns the help engine and the help window. Every failure (no collection, no topic)
// is silent: the window simply does not open.
class THelpViewer : public QObject {
  Q_OBJECT
public:
  explicit THelpViewer(QObject* parent = nullptr);
  ~THelpViewer() override;

  // The collection file (".qhc"); set before the first ShowTopic.
  void SetHelpFile(const QString& collectionFile);
  const QString& HelpFile() const { return FHelpFile; }

  // Shows the topic with the given identifier; returns whether it was found. The topic
  // becomes the page that "Startseite" returns to. A window that is not shown yet is
  // placed beside mainWindow, inside the available area of its screen.
  bool ShowTopic(const QString& id, QWidget* mainWindow = nullptr);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

public:

  // The help window and its parts once it has been shown, else null.
  QWidget* Window() const { return FWindow.get(); }
  THelpBrowser* Browser() const { return FBrowser; }
  QTreeView* Contents() const { return FContents; }
  QAction* BackAction() const { return FBack; }
  QAction* ForwardAction() const { return FForward; }
  QAction* HomeAction() const { return FHome; }

private:
  bool SetUp();
  void CreateWindow();
  void PlaceBeside(QWidget* mainWindow);
  // Marks the page in the contents list. Takes the page from the browser's signal: while
  // it is sent, the browser's source() still names the page before.
  void SelectInContents(QUrl page);
  // The entry of the contents list for that page, searched below parent.
  QModelIndex IndexOf(const QUrl& page, const QModelIndex& parent = {}) const;

  QString FHelpFile;
  std::unique_ptr<QHelpEngine> FEngine;
  std::unique_ptr<QWidget> FWindow;
  THelpBrowser* FBrowser = nullptr;
  QTreeView* FContents = nullptr;
  QAction* FBack = nullptr;
  QAction* FForward = nullptr;
  QAction* FHome = nullptr;
  QUrl FHomeUrl;
  // The area the window was placed in, until the window manager has framed it.
  QRect FPlaceArea;
};

}  // namespace bandlauf
