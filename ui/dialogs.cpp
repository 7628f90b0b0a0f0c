// SPDX-License-Identifier: MIT
// The real Qt file dialogs, overwrite question and message boxes behind TDialogs.
#include "ui/dialogs.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include <memory>

namespace bandlauf {

namespace {

// Large enough for names, sizes, types and dates side by side.
constexpr int FileDialogWidth = 760;
constexpr int FileDialogHeight = 500;

// Qt's file list writes sizes and dates in the language of the environment (LANG);
// this one writes them in German whatever the environment says.
class TGermanFileColumns : public QIdentityProxyModel {
public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    enum { SizeColumn = 1, DateColumn = 3 };
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files || role != Qt::DisplayRole || (index.column() != SizeColumn && index.column() != DateColumn))
      return QIdentityProxyModel::data(index, role);
    const QFileInfo info = files->fileInfo(mapToSource(index));
    const QLocale german(QLocale::German, QLocale::Germany);
    if (index.column() == SizeColumn)
      return info.isDir() ? QString() : german.formattedDataSize(info.size(), 1, QLocale::DataSizeTraditionalFormat);
    return german.toString(info.lastModified(), "dd.MM.yyyy HH:mm");
  }
};

// The folder dialog: a name typed for a folder that is not there is made before the
// dialog takes it (Qt's own would refuse it).
class TFolderDialog : public QFileDialog {
public:
  using QFileDialog::QFileDialog;

  void accept() override {
    const QStringList chosen = selectedFiles();
    if (!chosen.isEmpty() && !QFileInfo::exists(chosen.first()) && !QDir().mkpath(chosen.first())) {
      QMessageBox box(QMessageBox::Critical, windowTitle(),
                      "Der Ordner " + QDir::toNativeSeparators(chosen.first()) + " lässt sich nicht anlegen.",
                      QMessageBox::Ok, this);
      box.exec();
      return;
    }
    QFileDialog::accept();
  }
};

// Qt's own dialog with the columns in German, as large as the window's file dialogs.
void PrepareBox(QFileDialog& box) {
  box.setOption(QFileDialog::DontUseNativeDialog);
  box.setProxyModel(new TGermanFileColumns(&box));
  box.resize(FileDialogWidth, FileDialogHeight);
}

// Qt's "*.*" wants a dot in the name; the entry that reads "*.*" means every file.
QString QtPattern(const QString& pattern) { return pattern == "*.*" ? QString("*") : pattern; }

// In the save dialog Qt puts the new entry's extension in place of a typed one whenever
// the user chooses a file type, even the same one again; the name is put back as it
// stood before the choice. It is noted when the user starts to choose (a press, a key or
// the wheel on the list of file types), and again when the entry changes.
class TKeepTypedName : public QObject {
public:
  TKeepTypedName(QComboBox* types, QLineEdit* name) : QObject(types), FName(name) {
    types->installEventFilter(this);
    connect(types, &QComboBox::currentIndexChanged, this, [this] { FTyped = FName->text(); });
    // Connected after the dialog's own handler, so it runs after it.
    connect(types, &QComboBox::activated, this, [this] {
      if (FName->text() != FTyped) FName->setText(FTyped);
    });
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress || type == QEvent::Wheel)
      FTyped = FName->text();
    return QObject::eventFilter(watched, event);
  }

private:
  QLineEdit* FName;
  QString FTyped;
};

void KeepTypedExtension(QFileDialog& box) {
  auto* types = box.findChild<QComboBox*>("fileTypeCombo");
  auto* name = box.findChild<QLineEdit*>("fileNameEdit");
  if (types && name) new TKeepTypedName(types, name);
}

}  // namespace

QList<TFilterEntry> ParseFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QList<TFilterEntry> entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    entries.append({parts[i], parts[i + 1].split(';', Qt::SkipEmptyParts)});
  return entries;
}

QString QtNameFilter(const TFilterEntry& entry) {
  QStringList patterns;
  for (const QString& pattern : entry.Patterns) patterns.append(QtPattern(pattern));
  return entry.Description + " (" + patterns.join(' ') + ")";
}

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QChar('.')) return message + '.';
  return message;
}

bool TQtDialogs::Execute(QWidget* parent, TFileDialog& dialog) {
  const QList<TFilterEntry> entries = ParseFilter(dialog.Filter);
  QStringList nameFilters;
  for (const TFilterEntry& entry : entries) nameFilters.append(QtNameFilter(entry));

  QFileDialog box(parent);
  box.setObjectName(dialog.Kind == TFileDialog::fdOpen ? "OpenDialog1" : "SaveDialog1");
  // Qt's own dialog: the same filters, answers and German texts on every desktop.
  box.setOption(QFileDialog::DontUseNativeDialog);
  // The descriptions already name their patterns.
  box.setOption(QFileDialog::HideNameFilterDetails);
  if (dialog.Kind == TFileDialog::fdOpen) {
    box.setAcceptMode(QFileDialog::AcceptOpen);
    box.setFileMode(QFileDialog::ExistingFile);
  } else {
    box.setAcceptMode(QFileDialog::AcceptSave);
    box.setFileMode(QFileDialog::AnyFile);
    // The save flow asks before it replaces a file.
    box.setOption(QFileDialog::DontConfirmOverwrite);
    KeepTypedExtension(box);
  }
  box.setProxyModel(new TGermanFileColumns(&box));
  box.setNameFilters(nameFilters);
  if (dialog.FilterIndex >= 1 && dialog.FilterIndex <= nameFilters.size())
    box.selectNameFilter(nameFilters[dialog.FilterIndex - 1]);
  if (!dialog.FileName.isEmpty()) {
    const QFileInfo info(dialog.FileName);
    box.setDirectory(info.absolutePath());
    box.selectFile(info.fileName());
  }
  box.resize(FileDialogWidth, FileDialogHeight);
  // Size, type and date as wide as they need; the names take the rest.
  if (auto* view = box.findChild<QTreeView*>("treeView")) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  if (box.exec() != QDialog::Accepted) return false;
  const QStringList files = box.selectedFiles();
  if (files.isEmpty()) return false;
  dialog.FileName = files.first();
  // With the details hidden the dialog names the entry by its description alone.
  const QString selected = box.selectedNameFilter();
  for (qsizetype i = 0; i < entries.size(); ++i)
    if (selected == nameFilters[i] || selected == entries[i].Description) {
      dialog.FilterIndex = static_cast<int>(i) + 1;
      break;
    }
  return true;
}

TModalResult TQtDialogs::Confirm(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, "Bestätigen", text, QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton("&Ja", QMessageBox::YesRole);
  QPushButton* no = box.addButton("&Nein", QMessageBox::NoRole);
  QPushButton* cancel = box.addButton("Abbrechen", QMessageBox::RejectRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == yes) return TModalResult::mrYes;
  if (box.clickedButton() == no) return TModalResult::mrNo;
  return TModalResult::mrCancel;
}

bool TQtDialogs::AskYesNo(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, "Bestätigen", text, QMessageBox::NoButton, parent);
  box.setObjectName("AskYesNo");
  QPushButton* yes = box.addButton("&Ja", QMessageBox::YesRole);
  QPushButton* no = box.addButton("&Nein", QMessageBox::NoRole);
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

void TQtDialogs::ShowError(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle, text, QMessageBox::Ok, parent);
  box.exec();
}

QStringList TQtDialogs::ChooseFiles(QWidget* parent, const QString& caption, const QString& filter) {
  QFileDialog box(parent, caption, QString(), filter);
  PrepareBox(box);
  box.setAcceptMode(QFileDialog::AcceptOpen);
  box.setFileMode(QFileDialog::ExistingFiles);
  return box.exec() == QDialog::Accepted ? box.selectedFiles() : QStringList();
}

QString TQtDialogs::ChooseFolder(QWidget* parent, const QString& caption) {
  TFolderDialog box(parent, caption);
  PrepareBox(box);
  box.setAcceptMode(QFileDialog::AcceptOpen);
  box.setFileMode(QFileDialog::Directory);
  box.setOption(QFileDialog::ShowDirsOnly);
  if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return {};
  return box.selectedFiles().first();
}

void TQtDialogs::ShowWarning(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, "Warnung", text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace bandlauf
