#include "ui/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

QList<TFilterEntry> ParseFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QList<TFilterEntry> entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    entries.append({parts[i], parts[i + 1].split(';', Qt::SkipEmptyParts)});
  return entries;
}

QString QtNameFilter(const TFilterEntry& entry) {
  return entry.Description + " (" + entry.Patterns.join(' ') + ")";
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
  }
  box.setNameFilters(nameFilters);
  if (dialog.FilterIndex >= 1 && dialog.FilterIndex <= nameFilters.size())
    box.selectNameFilter(nameFilters[dialog.FilterIndex - 1]);
  if (!dialog.FileName.isEmpty()) {
    const QFileInfo info(dialog.FileName);
    box.setDirectory(info.absolutePath());
    box.selectFile(info.fileName());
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

void TQtDialogs::ShowError(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle, text, QMessageBox::Ok, parent);
  box.exec();
}

void TQtDialogs::ShowWarning(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, "Warnung", text, QMessageBox::Ok, parent);
  box.exec();
}
