// SPDX-License-Identifier: MIT
// Answers the window's dialogs in place of a user and records what they were shown.
#pragma once

#include <QList>
#include <QStringList>

#include "ui/dialogs.h"

namespace bandlauf {

struct TScriptedDialogs : TDialogs {
  struct FileAnswer {
    bool Accept = true;
    QString FileName;
    int FilterIndex = 1;
  };

  QList<FileAnswer> FileAnswers;  // taken in order; none left = cancel
  QList<TFileDialog> FileShowings;
  QList<TModalResult> ConfirmAnswers;  // none left = cancel
  QStringList Questions;
  QList<bool> YesNoAnswers;  // none left = "Nein"
  QStringList YesNoQuestions;
  QStringList Errors;
  QStringList Warnings;

  bool Execute(QWidget*, TFileDialog& dialog) override {
    FileShowings.append(dialog);
    if (FileAnswers.isEmpty()) return false;
    const FileAnswer answer = FileAnswers.takeFirst();
    if (!answer.Accept) return false;
    dialog.FileName = answer.FileName;
    dialog.FilterIndex = answer.FilterIndex;
    return true;
  }
  TModalResult Confirm(QWidget*, const QString& text) override {
    Questions.append(text);
    return ConfirmAnswers.isEmpty() ? TModalResult::mrCancel : ConfirmAnswers.takeFirst();
  }
  bool AskYesNo(QWidget*, const QString& text) override {
    YesNoQuestions.append(text);
    return !YesNoAnswers.isEmpty() && YesNoAnswers.takeFirst();
  }
  void ShowError(QWidget*, const QString& text) override { Errors.append(text); }
  void ShowWarning(QWidget*, const QString& text) override { Warnings.append(text); }
  QList<QStringList> ChosenFiles;  // taken in order; none left = cancel
  QStringList ChosenFolders;       // taken in order; none left = cancel
  QStringList ChooseFiles(QWidget*, const QString&, const QString&) override {
    return ChosenFiles.isEmpty() ? QStringList() : ChosenFiles.takeFirst();
  }
  QString ChooseFolder(QWidget*, const QString&) override {
    return ChosenFolders.isEmpty() ? QString() : ChosenFolders.takeFirst();
  }
};

}  // namespace bandlauf
