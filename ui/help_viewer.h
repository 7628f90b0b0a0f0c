// The help window: shows a topic of the compiled Qt help collection beside the
// executable in a text browser that reads the pages out of the collection.
#pragma once

#include <QString>
#include <QTextBrowser>
#include <memory>

class QHelpEngineCore;

class THelpBrowser : public QTextBrowser {
  Q_OBJECT
public:
  explicit THelpBrowser(QHelpEngineCore* engine, QWidget* parent = nullptr);
  QVariant loadResource(int type, const QUrl& name) override;

private:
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

  // Shows the topic with the given identifier; returns whether it was found.
  bool ShowTopic(const QString& id);

  // The help window once it has been shown, else null.
  QWidget* Window() const { return FWindow.get(); }
  THelpBrowser* Browser() const { return FBrowser; }

private:
  bool SetUp();

  QString FHelpFile;
  std::unique_ptr<QHelpEngineCore> FEngine;
  std::unique_ptr<QWidget> FWindow;
  THelpBrowser* FBrowser = nullptr;
};
