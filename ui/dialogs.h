// SPDX-License-Identifier: MIT
// The window's dialogs: the two file dialogs, the overwrite question, the yes/no question
// before a save, error and warning boxes. The window reaches them only through TDialogs, so that a test can answer them
// in place of a user; TQtDialogs shows the real Qt dialogs.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace bandlauf {

// A file dialog's state that lives on between showings.
struct TFileDialog {
  enum TKind { fdOpen, fdSave };
  TKind Kind = fdOpen;
  // Pairs of description and patterns, separated by "|"; the patterns of one entry are
  // separated by ";", e.g. "Texte (*.txt)|*.txt;*.asc|Alles (*.*)|*.*".
  QString Filter;
  // 1-based index of the selected entry.
  int FilterIndex = 1;
  // Full path, as entered; where the next showing starts.
  QString FileName;
};

// The filter entries of a filter text, in order: the description and its patterns.
struct TFilterEntry {
  QString Description;
  QStringList Patterns;
};
QList<TFilterEntry> ParseFilter(const QString& filter);

// Qt's name filter for an entry: the description followed by its patterns in
// parentheses, separated by blanks.
QString QtNameFilter(const TFilterEntry& entry);

// The answers of the overwrite question.
enum class TModalResult { mrYes, mrNo, mrCancel };

// The caption of the window's error boxes: the application title.
inline constexpr const char* ApplicationTitle = "BANDLAUF";

// Message texts end with a full stop unless their last character sorts at or before ".".
QString ErrorBoxText(const QString& message);

class TDialogs {
public:
  virtual ~TDialogs() = default;
  // Shows the file dialog modally. Returns true when the user confirmed a name;
  // FileName and FilterIndex then hold the name entered and the entry selected.
  virtual bool Execute(QWidget* parent, TFileDialog& dialog) = 0;
  // The overwrite question ("Bestätigen", "&Ja" / "&Nein" / "Abbrechen", "&Ja" default).
  virtual TModalResult Confirm(QWidget* parent, const QString& text) = 0;
  // A question before a save that may lose something ("Bestätigen", warning icon, "&Ja" /
  // "&Nein", "&Nein" default and on Escape). Returns true for "Ja".
  virtual bool AskYesNo(QWidget* parent, const QString& text) = 0;
  // An error box: caption ApplicationTitle, error icon, OK. Gets the full text already.
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
  // A warning box: caption "Warnung", warning icon, OK.
  virtual void ShowWarning(QWidget* parent, const QString& text) = 0;
  // Chooses one or more existing files (filter in Qt's form, "Aufnahmen (*.wav);;…").
  // Empty when cancelled.
  virtual QStringList ChooseFiles(QWidget* parent, const QString& caption, const QString& filter) = 0;
  // Chooses a folder; a name typed for a folder that is not there is made (as `-o` makes
  // it). Empty when cancelled.
  virtual QString ChooseFolder(QWidget* parent, const QString& caption) = 0;
};

// The real dialogs: QFileDialog (Qt's own, the same on every desktop) and QMessageBox.
class TQtDialogs : public TDialogs {
public:
  bool Execute(QWidget* parent, TFileDialog& dialog) override;
  TModalResult Confirm(QWidget* parent, const QString& text) override;
  bool AskYesNo(QWidget* parent, const QString& text) override;
  void ShowError(QWidget* parent, const QString& text) override;
  void ShowWarning(QWidget* parent, const QString& text) override;
  QStringList ChooseFiles(QWidget* parent, const QString& caption, const QString& filter) override;
  QString ChooseFolder(QWidget* parent, const QString& caption) override;
};

}  // namespace bandlauf
