// SPDX-License-Identifier: MIT
// The reading window recording from the private sound server (scripts/with-pulse.sh):
// the source list, and a tape played by `bandlauf-cli play` recorded from the sink's
// monitor (the level warning shown while it is silent, gone while it plays), found while
// it plays, and saved byte for byte.
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>

#include "decode/input_level.h"
#include "tests/common/temp_dir.h"
#include "tests/ui/scripted_dialogs.h"
#include "ui/reading_window.h"

using namespace bandlauf;

namespace {

QString Monitor() { return QString::fromLocal8Bit(std::getenv("BANDLAUF_TEST_SINK")) + ".monitor"; }

}  // namespace

class ReadingWindowPulseTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    QVERIFY2(std::getenv("BANDLAUF_TEST_PULSE") != nullptr,
             "Diese Tests brauchen den privaten Soundserver: über scripts/with-pulse.sh oder ./test.sh starten.");
  }

  // The private server has the null sink's monitor only, and it is its default source.
  void SourceListHasTheDefaultFirstAndMarksMonitors() {
    TReadingWindow window;
    window.RefreshSources();
    QComboBox* sources = window.SourceList();
    QVERIFY(sources->count() >= 1);
    const int monitor = sources->findData(Monitor());
    QVERIFY(monitor >= 0);
    QVERIFY2(sources->itemText(monitor).contains("(Mitschnitt einer Ausgabe)"), qPrintable(sources->itemText(monitor)));
    QVERIFY2(sources->itemText(0).endsWith("– Standard"), qPrintable(sources->itemText(0)));
  }

  void RecordingFromTheMonitorFindsTheFileByteForByte() {
    TempDir dir;
    const QString tape = QString(BANDLAUF_EXAMPLES) + "/hallo.tap";
    TReadingWindow window;
    QCOMPARE(window.StartRecording(Monitor()), QString());
    QVERIFY(window.Recording());
    // Nothing plays yet: after three seconds of silence the window says it is too quiet.
    TLevelReading quiet;
    quiet.TooQuiet = true;
    QTRY_COMPARE_WITH_TIMEOUT(window.WarningText()->text(), QString::fromStdString(LevelWarning(quiet)), 10000);
    QProcess play;
    QSignalSpy played(&play, &QProcess::finished);
    play.start(BANDLAUF_CLI, {"play", tape});
    // The signal's level is fine: the warning goes.
    QTRY_COMPARE_WITH_TIMEOUT(window.WarningText()->text(), QString(), 10000);
    QVERIFY(played.wait(60000));
    QCOMPARE(play.exitCode(), 0);
    // Found while the recording goes on: the file with both its blocks, the level and time shown.
    QTRY_COMPARE_WITH_TIMEOUT(window.FileList()->topLevelItemCount() == 1 &&
                                  window.FileList()->topLevelItem(0)->text(4) == "2 von 2",
                              true, 10000);
    QVERIFY(window.Recording());
    QVERIFY2(window.LevelText()->text().contains("dBFS"), qPrintable(window.LevelText()->text()));
    QVERIFY(window.ElapsedText()->text() != "0:00");
    // No verdict while the tape runs, and no block shown missing that is still to come.
    QVERIFY2(window.StatusText()->text().endsWith("Aufnahme läuft: 1 Datei, 2 Blöcke gelesen."),
             qPrintable(window.StatusText()->text()));
    for (const TBlockMark& m : window.Views().at(0)->Marks()) QVERIFY(m.State != TBlockState::bsMissing);

    QSignalSpy ended(&window, &TReadingWindow::RecordingEnded);
    window.StopRecording();
    QVERIFY(ended.count() > 0 || ended.wait(10000));
    QVERIFY(!window.Recording());
    // The recording's own file is kept while the window is open (its strip zooms into it).
    QVERIFY(window.Recordings().at(0).Path.ends_with(".wav"));
    QVERIFY(std::filesystem::exists(window.Recordings().at(0).Path));
    QVERIFY2(window.StatusText()->text().endsWith("1 Datei gefunden, 1 in Ordnung."), qPrintable(window.StatusText()->text()));
    window.SaveInto(QString::fromStdString(dir.File("")));
    QCOMPARE(window.Files().size(), std::size_t{1});
    QCOMPARE(ReadBytes(window.Files()[0].Path), ReadBytes(tape.toStdString()));
  }

  // "Zu leise" is about the input while it is recorded: it goes with "Stopp".
  void LevelWarningEndsWithTheRecording() {
    TReadingWindow window;
    QCOMPARE(window.StartRecording(Monitor()), QString());
    TLevelReading quiet;
    quiet.TooQuiet = true;
    QTRY_COMPARE_WITH_TIMEOUT(window.WarningText()->text(), QString::fromStdString(LevelWarning(quiet)), 10000);
    QSignalSpy ended(&window, &TReadingWindow::RecordingEnded);
    window.StopRecording();
    QVERIFY(ended.count() > 0 || ended.wait(10000));
    QCOMPARE(window.WarningText()->text(), QString());
  }

  // Closed while it records, the window ends the recording, shows what it found, and
  // asks before that is lost ("Nein" keeps it open).
  void CloseWhileRecordingStopsItThenAsks() {
    const QString tape = QString(BANDLAUF_EXAMPLES) + "/hallo.tap";
    auto dialogs = std::make_shared<TScriptedDialogs>();
    dialogs->YesNoAnswers = {false, true};
    TReadingWindow window(dialogs);
    window.show();
    QCOMPARE(window.StartRecording(Monitor()), QString());
    QProcess play;
    QSignalSpy played(&play, &QProcess::finished);
    play.start(BANDLAUF_CLI, {"play", tape});
    QVERIFY(played.wait(60000));
    QCOMPARE(play.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(window.FileList()->topLevelItemCount(), 1, 10000);
    QVERIFY(window.Recording());
    QVERIFY(!window.close());
    QVERIFY(!window.Recording());
    QCOMPARE(dialogs->YesNoQuestions, QStringList{UnsavedFilesQuestion});
    QCOMPARE(window.Files().size(), std::size_t{1});
    QVERIFY(window.isVisible());
    QVERIFY(window.close());
    QCOMPARE(dialogs->YesNoQuestions.size(), 2);
  }
};

QTEST_MAIN(ReadingWindowPulseTest)
#include "reading_window_pulse_test.moc"
