// SPDX-License-Identifier: MIT
// The real Qt dialogs behind the window's dialog seam, answered by a timer that finds
// the active modal widget.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTreeView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "tests/ui/tape_files.h"
#include "tests/ui/test_device.h"
#include "ui/application.h"
#include "ui/dialogs.h"
#include "ui/edit.h"
#include "ui/main_window.h"

using namespace bandlauf;

namespace {

// Calls act with the next modal widget that becomes active.
void WhenModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(modal);
    // A check that failed inside act leaves the dialog open: close it so the test ends.
    if (QTest::currentTestFailed() && modal->isVisible())
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
  timer->start();
}

// Types a name (in the dialog's folder) into the name field and presses "Öffnen" or
// "Speichern", as a user would. An empty name keeps the proposed one.
void EnterName(QFileDialog* box, const QString& name = {}) {
  // A user picks an existing file once the folder's list shows it.
  if (!name.isEmpty() && box->directory().exists(name)) {
    auto* model = box->findChild<QFileSystemModel*>();
    QVERIFY(model);
    QVERIFY(QTest::qWaitFor([&] {
      const QModelIndex folder = model->index(box->directory().absolutePath());
      for (int row = 0; row < model->rowCount(folder); ++row)
        if (model->index(row, 0, folder).data().toString() == name) return true;
      return false;
    }));
  }
  auto* edit = box->findChild<QLineEdit*>("fileNameEdit");
  QVERIFY(edit);
  if (!name.isEmpty()) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, name);
    QCOMPARE(edit->text(), name);
  }
  auto* buttons = box->findChild<QDialogButtonBox*>();
  QPushButton* accept =
      buttons->button(box->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open : QDialogButtonBox::Save);
  QVERIFY(accept->isEnabled());
  accept->click();
}

// The names the dialog's file list shows in its folder, once done says they are complete
// (the list is read and filtered in the background), or after a few seconds.
QStringList ListedNames(QFileDialog* box, const std::function<bool(const QStringList&)>& done) {
  auto* model = box->findChild<QFileSystemModel*>();
  QStringList names;
  if (!model) return names;
  // The caller checks the names; a timeout only means they never became complete.
  (void)QTest::qWaitFor([&] {
    names.clear();
    const QModelIndex folder = model->index(box->directory().absolutePath());
    for (int row = 0; row < model->rowCount(folder); ++row) names.append(model->index(row, 0, folder).data().toString());
    return done(names);
  });
  return names;
}

QStringList ButtonTexts(QMessageBox* box) {
  QStringList texts;
  for (QAbstractButton* b : box->buttons()) texts.append(b->text());
  texts.sort();
  return texts;
}

}  // namespace

class RealDialogsTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;

private slots:
  void openDialog() {
    WriteFile(dir.filePath("a.kcc"), "a");
    WriteFile(dir.filePath("b.sss"), "b");
    TFileDialog d;
    d.Filter = "Alle (*.tap)|*.tap;*.kcc|Ohne Nummer (*.kcc)|*.kcc;*.com|Basic (*.sss)|*.sss";
    d.FilterIndex = 2;
    d.FileName = dir.filePath("a.kcc");
    QStringList filters;
    QString selected, directory, cancelText;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QFileDialog*>(modal);
      QVERIFY(box);
      filters = box->nameFilters();
      selected = box->selectedNameFilter();
      directory = box->directory().absolutePath();
      cancelText = box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
      box->selectNameFilter(filters.value(2));
      EnterName(box, "b.sss");
    });
    QVERIFY(TQtDialogs().Execute(nullptr, d));
    QCOMPARE(filters, QStringList({"Alle (*.tap) (*.tap *.kcc)", "Ohne Nummer (*.kcc) (*.kcc *.com)",
                                   "Basic (*.sss) (*.sss)"}));
    QCOMPARE(selected, QString("Ohne Nummer (*.kcc)"));  // shown without the patterns again
    QCOMPARE(directory, dir.path());
    QCOMPARE(cancelText, QString("Abbrechen"));  // Qt's own texts are German
    QCOMPARE(d.FileName, dir.filePath("b.sss"));
    QCOMPARE(d.FilterIndex, 3);
  }

  void saveDialogKeepsNameAsEntered() {
    TFileDialog d;
    d.Kind = TFileDialog::fdSave;
    d.Filter = "Band (*.tap)|*.tap|WAV-Datei (*.wav)|*.wav";
    d.FileName = dir.filePath("proposal");
    bool confirmsOverwrite = true;
    QString proposal;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QFileDialog*>(modal);
      QVERIFY(box);
      confirmsOverwrite = !box->testOption(QFileDialog::DontConfirmOverwrite);
      proposal = box->selectedFiles().value(0);
      box->selectNameFilter(box->nameFilters().value(1));
      EnterName(box, "neu");
    });
    QVERIFY(TQtDialogs().Execute(nullptr, d));
    QVERIFY(!confirmsOverwrite);
    QCOMPARE(proposal, dir.filePath("proposal"));
    QCOMPARE(d.FileName, dir.filePath("neu"));  // no extension added
    QCOMPARE(d.FilterIndex, 2);

    WhenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QVERIFY(!TQtDialogs().Execute(nullptr, d));
  }

  // The fault: Qt's "*.*" wants a dot, so a dump named "memory" was not listed under
  // "Speicherabzug (*.*)".
  void dotlessFileHiddenUnderEveryFile() {
    QDir folder(dir.path());
    WriteFile(folder.filePath("memory"), "dump");
    WriteFile(folder.filePath("a.tap"), "tape");
    TfrmBandlauf w(MakeTestDevice(), std::make_shared<TQtDialogs>());
    TFileDialog d = w.OpenDialog1;
    d.FilterIndex = 5;
    d.FileName = folder.filePath("a.tap");
    QString shown;
    QStringList everyFile, tapeFiles;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QFileDialog*>(modal);
      QVERIFY(box);
      shown = box->findChild<QComboBox*>("fileTypeCombo")->currentText();
      everyFile = ListedNames(box, [](const QStringList& names) { return names.contains("memory"); });
      box->selectNameFilter(box->nameFilters().value(1));
      tapeFiles = ListedNames(box, [](const QStringList& names) { return !names.contains("memory"); });
      box->selectNameFilter(box->nameFilters().value(4));
      EnterName(box, "memory");
    });
    QVERIFY(TQtDialogs().Execute(nullptr, d));
    QCOMPARE(shown, QString("Speicherabzug (*.*)"));
    QVERIFY(everyFile.contains("memory") && everyFile.contains("a.tap"));
    QVERIFY(!tapeFiles.contains("memory") && tapeFiles.contains("a.tap"));
    QCOMPARE(d.FileName, folder.filePath("memory"));
    QCOMPARE(d.FilterIndex, 5);
  }

  // The fault: typing TEST.TAP and then choosing "WAV-Datei (*.wav)" made the name
  // TEST.wav, and a WAV file was written. The typed extension stays and decides.
  void typedExtensionLostOnFileTypeChange() {
    QDir folder(dir.path());
    WriteFile(folder.filePath("w.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300));
    TfrmBandlauf w(MakeTestDevice(), std::make_shared<TQtDialogs>());
    w.OpenDialog1.FileName = folder.filePath("w.tap");  // where the open dialog starts
    w.show();
    WhenModal([&](QWidget* modal) { EnterName(qobject_cast<QFileDialog*>(modal), "w.tap"); });
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    QCOMPARE(w.edFilename->text(), QString("HELLO.COM"));

    QString nameAfterChoice, typeChosen;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QFileDialog*>(modal);
      QVERIFY(box);
      auto* name = box->findChild<QLineEdit*>("fileNameEdit");
      name->setFocus();
      name->selectAll();
      QTest::keyClicks(name, "TEST.TAP");
      // The user picks the last file type with the keyboard.
      auto* types = box->findChild<QComboBox*>("fileTypeCombo");
      types->setFocus();
      QTest::keyClick(types, Qt::Key_End);
      typeChosen = types->currentText();
      nameAfterChoice = name->text();
      EnterName(box);
    });
    QTest::mouseClick(w.Button5, Qt::LeftButton);
    QCOMPARE(typeChosen, QString("WAV-Datei (*.wav)"));
    QCOMPARE(nameAfterChoice, QString("TEST.TAP"));
    QCOMPARE(w.SaveDialog1.FilterIndex, 4);
    QVERIFY(!QFileInfo::exists(folder.filePath("TEST.wav")));
    const QByteArray saved = ReadFile(folder.filePath("TEST.TAP"));
    QVERIFY(saved.startsWith(QByteArray(reinterpret_cast<const char*>(TapeMagic.data()), TapeMagic.size())));
  }

  // Under LC_ALL=C (set in main) the dialog still shows sizes and dates in German, and
  // opens large enough for names, sizes and dates side by side.
  void fileDialogSpeaksGermanWhateverLang() {
    QDir folder(dir.path());
    WriteFile(folder.filePath("klein.tap"), QByteArray(300, 'x'));
    WriteFile(folder.filePath("gross.tap"), QByteArray(1536, 'x'));
    TFileDialog d;
    d.Filter = "Alle (*.tap)|*.tap";
    d.FileName = folder.filePath("klein.tap");
    QSize size;
    QMap<QString, QStringList> rows;  // name: size, date
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QFileDialog*>(modal);
      QVERIFY(box);
      size = box->size();
      ListedNames(box, [](const QStringList& names) { return names.contains("klein.tap") && names.contains("gross.tap"); });
      auto* view = box->findChild<QTreeView*>("treeView");
      QVERIFY(view);
      const QAbstractItemModel* shown = view->model();
      const QModelIndex root = view->rootIndex();
      for (int row = 0; row < shown->rowCount(root); ++row)
        rows[shown->index(row, 0, root).data().toString()] = QStringList{shown->index(row, 1, root).data().toString(),
                                                                         shown->index(row, 3, root).data().toString()};
      box->reject();
    });
    QVERIFY(!TQtDialogs().Execute(nullptr, d));
    QVERIFY2(size.width() >= 720 && size.height() >= 480, qPrintable(QString("%1x%2").arg(size.width()).arg(size.height())));
    QCOMPARE(rows.value("klein.tap").value(0), QString("300 Bytes"));
    QCOMPARE(rows.value("gross.tap").value(0), QString("1,5 kB"));
    const QRegularExpression german("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$");
    QVERIFY2(german.match(rows.value("klein.tap").value(1)).hasMatch(), qPrintable(rows.value("klein.tap").value(1)));
  }

  // The reading window's dialogs: choosing recordings shows the columns in German too,
  // and a folder typed that is not there is made and taken, as `read -o` makes it.
  void recordingsAndFolderDialogs() {
    QDir folder(dir.path());
    WriteFile(folder.filePath("seite-a.wav"), QByteArray(2048, 'x'));
    QString date;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QFileDialog*>(modal);
      QVERIFY(box);
      box->setDirectory(dir.path());
      ListedNames(box, [](const QStringList& names) { return names.contains("seite-a.wav"); });
      auto* view = box->findChild<QTreeView*>("treeView");
      QVERIFY(view);
      const QAbstractItemModel* shown = view->model();
      for (int row = 0; row < shown->rowCount(view->rootIndex()); ++row)
        if (shown->index(row, 0, view->rootIndex()).data().toString() == "seite-a.wav")
          date = shown->index(row, 3, view->rootIndex()).data().toString();
      EnterName(box, "seite-a.wav");
    });
    QCOMPARE(TQtDialogs().ChooseFiles(nullptr, "Aufnahmen öffnen", "Aufnahmen (*.wav)"),
             QStringList{folder.filePath("seite-a.wav")});
    QVERIFY2(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$").match(date).hasMatch(), qPrintable(date));

    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QFileDialog*>(modal);
      QVERIFY(box);
      box->setDirectory(dir.path());
      auto* edit = box->findChild<QLineEdit*>("fileNameEdit");
      QVERIFY(edit);
      edit->setFocus();
      QTest::keyClicks(edit, "neu");
      QTest::keyClick(edit, Qt::Key_Return);
    });
    const QString chosen = TQtDialogs().ChooseFolder(nullptr, "Ordner für die Banddateien");
    QCOMPARE(chosen, folder.filePath("neu"));
    QVERIFY(QFileInfo(chosen).isDir());
  }

  // The fault: a press on a button that moved the focus out of an edit with a bad address
  // raised the error box, and the button stayed drawn pressed after the box had gone.
  void buttonStaysDrawnPressedAfterErrorBox() {
    TfrmBandlauf w(MakeTestDevice(), std::make_shared<TQtDialogs>());
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.AADR->setFocus(Qt::MouseFocusReason);  // empty: no hexadecimal number
    QString error;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      error = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    QSignalSpy clicks(w.Button1, &QPushButton::clicked);
    QTest::mousePress(w.Button1, Qt::LeftButton);
    QCOMPARE(error, QString("'$' ist kein gültiger Integerwert."));
    QTRY_VERIFY(!w.Button1->isDown());
    QTest::mouseRelease(w.Button1, Qt::LeftButton);
    QCOMPARE(clicks.count(), 0);  // the click is dropped
  }

  void overwriteQuestion_data() {
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("answer");
    QTest::newRow("&Ja") << "&Ja" << int(TModalResult::mrYes);
    QTest::newRow("&Nein") << "&Nein" << int(TModalResult::mrNo);
    QTest::newRow("Abbrechen") << "Abbrechen" << int(TModalResult::mrCancel);
    QTest::newRow("Enter takes the default") << "Enter" << int(TModalResult::mrYes);
    QTest::newRow("Escape") << "Escape" << int(TModalResult::mrCancel);
  }
  void overwriteQuestion() {
    QFETCH(QString, press);
    QFETCH(int, answer);
    QString title, text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = ButtonTexts(box);
      QCOMPARE(box->defaultButton()->text(), QString("&Ja"));
      if (press == "Enter")
        QTest::keyClick(box, Qt::Key_Return);
      else if (press == "Escape")
        QTest::keyClick(box, Qt::Key_Escape);
      else
        for (QAbstractButton* b : box->buttons())
          if (b->text() == press) b->click();
    });
    const TModalResult result = TQtDialogs().Confirm(nullptr, "Überschreiben?");
    QCOMPARE(int(result), answer);
    QCOMPARE(title, QString("Bestätigen"));
    QCOMPARE(text, QString("Überschreiben?"));
    QCOMPARE(icon, QMessageBox::Question);
    QCOMPARE(buttons, QStringList({"&Ja", "&Nein", "Abbrechen"}));
  }

  // The question before a save that would lose the program: "Nein" unless "Ja" is chosen.
  void yesNoQuestion_data() {
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("answer");
    QTest::newRow("&Ja") << "&Ja" << true;
    QTest::newRow("&Nein") << "&Nein" << false;
    QTest::newRow("Enter takes the default") << "Enter" << false;
    QTest::newRow("Escape") << "Escape" << false;
  }
  void yesNoQuestion() {
    QFETCH(QString, press);
    QFETCH(bool, answer);
    QString title, text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = ButtonTexts(box);
      QCOMPARE(box->defaultButton()->text(), QString("&Nein"));
      if (press == "Enter")
        QTest::keyClick(box, Qt::Key_Return);
      else if (press == "Escape")
        QTest::keyClick(box, Qt::Key_Escape);
      else
        for (QAbstractButton* b : box->buttons())
          if (b->text() == press) b->click();
    });
    QCOMPARE(TQtDialogs().AskYesNo(nullptr, "Trotzdem speichern?"), answer);
    QCOMPARE(title, QString("Bestätigen"));
    QCOMPARE(text, QString("Trotzdem speichern?"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, QStringList({"&Ja", "&Nein"}));
  }

  void errorAndWarningBoxes() {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    auto record = [&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = static_cast<int>(box->buttons().size());
      box->button(QMessageBox::Ok)->click();
    };
    WhenModal(record);
    TQtDialogs().ShowError(nullptr, "Datei fehlt.");
    QCOMPARE(title, QString("BANDLAUF"));
    QCOMPARE(text, QString("Datei fehlt."));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, 1);

    WhenModal(record);
    TQtDialogs().ShowWarning(nullptr, "Achtung");
    QCOMPARE(title, QString("Warnung"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, 1);
  }

  // The window with the real dialogs: open a file, save it over an existing one.
  void windowOpensAndSaves() {
    WriteFile(dir.filePath("w.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300));
    WriteFile(dir.filePath("w.kcc"), "old");
    TfrmBandlauf w(MakeTestDevice(), std::make_shared<TQtDialogs>());
    w.show();
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QFileDialog*>(modal);
      QVERIFY(box);
      EnterName(box, "w.tap");
    });
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    QCOMPARE(w.edFilename->text(), QString("HELLO.COM"));

    QString question;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QFileDialog*>(modal);
      QVERIFY(box);
      box->selectNameFilter(box->nameFilters().value(1));  // without block numbers
      EnterName(box);  // the proposed name "w"
      WhenModal([&](QWidget* next) {
        auto* ask = qobject_cast<QMessageBox*>(next);
        QVERIFY(ask);
        question = ask->text();
        ask->defaultButton()->click();
      });
    });
    QTest::mouseClick(w.Button5, Qt::LeftButton);
    QCOMPARE(question, "Die Datei \"" + dir.filePath("w.kcc") + "\" gibt es bereits. Überschreiben?");
    QCOMPARE(ReadFile(dir.filePath("w.kcc")).size(), 2 * BlockDataSize);
  }
};

int main(int argc, char** argv) {
  // An environment that would make Qt's file list English.
  qputenv("LC_ALL", "C.UTF-8");
  qputenv("LANG", "C.UTF-8");
  QApplication app(argc, argv);
  if (!SetUpApplication(app)) qWarning("Qt's German texts are missing");
  RealDialogsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "real_dialogs_test.moc"
