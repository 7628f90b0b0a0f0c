// SPDX-License-Identifier: MIT
// The reading window on recordings made by the encoder and damaged here, compared with
// what `bandlauf-cli read --json` says about the same files: the list of files, every
// block's verdict and place, a bad block's reason, the zoom into the file's samples,
// drop, and saving with `read`'s names.
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "common/format.h"
#include "tests/cli/run_cli.h"
#include "tests/common/tape_fixtures.h"
#include "tests/ui/reading_samples.h"
#include "tests/ui/scripted_dialogs.h"
#include "ui/help_viewer.h"
#include "ui/reading_window.h"
#include "ui/waveform_view.h"

using namespace bandlauf;

namespace {

// The German words the window must show for the JSON report's keys (as the CLI prints them).
const std::map<std::string, QString> StateWords = {{"good", "gut"}, {"bad", "fehlerhaft"}, {"disputed", "strittig"}};
// These tables are read with at(), which throws on an unknown key, so a new value in the report
// stops the test instead of passing unnoticed.
const std::map<std::string, QString> MadeWords = {
    {"read", "gelesen"}, {"repaired", "repariert"}, {"voted", "aus Kopien zusammengesetzt"}};
const std::map<std::string, QString> FaultWords = {
    {"sum", "Prüfsumme falsch"}, {"wave", "Welle unsicher"}, {"cut", "Signal abgeschnitten"}};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Opens the recordings in the window and waits until it shows what it read.
void OpenAndWait(TReadingWindow& window, const QStringList& paths) {
  // wait() counts only a signal emitted while it runs, so the window has to finish reading from
  // the event loop, after OpenRecordings has returned.
  QSignalSpy shown(&window, &TReadingWindow::ReadingShown);
  window.OpenRecordings(paths);
  // On a timeout QVERIFY marks the test failed but returns from this helper only; the caller's
  // next lines still run.
  QVERIFY(shown.wait(120000));
}

}  // namespace

class ReadingWindowTest : public QObject {
  Q_OBJECT

private slots:
  void ListAndVerdictsEqualTheCli_data();
  void ListAndVerdictsEqualTheCli();
  void ClickOnABadBlockTellsWhyAndWhereAndZoomsIntoTheFile();
  void DroppedRecordingsAreRead();
  void AReadingShowsItsProgressAndCanBeCancelled();
  void SaveUsesReadsNamesAndNeverReplaces();
  void NewRecordingsAskBeforeFilesNotSavedAreLost();
  void DetailFollowsTheSelectionAndNewRecordings();
  void HelpOpensThePageOfTheReadingWindow();
  void FitsTheScreen();
  void CloseAsksBeforeFilesNotSavedAreLost_data();
  void CloseAsksBeforeFilesNotSavedAreLost();
};

void ReadingWindowTest::ListAndVerdictsEqualTheCli_data() {
  QTest::addColumn<QString>("which");
  QTest::newRow("sauber") << "sauber";
  QTest::newRow("beschaedigt") << "beschaedigt";
  QTest::newRow("rauschen") << "rauschen";
  QTest::newRow("drei Kopien") << "drei";
  QTest::newRow("abgeschnitten") << "abgeschnitten";
  QTest::newRow("keine Tonaufnahme") << "brief";
  QTest::newRow("wie im Archiv nummeriert") << "archiv";
}

void ReadingWindowTest::ListAndVerdictsEqualTheCli() {
  QFETCH(QString, which);
  TempDir dir;
  const TSampleRecordings samples = MakeSampleRecordings(dir);
  const std::vector<std::string> paths = samples.Set(which.toStdString());
  QVERIFY(!paths.empty());
  std::string args;
  QStringList list;
  for (const std::string& p : paths) {
    args += " " + p;
    list << Q(p);
  }
  const Result cli = Cli("read" + args + " -o " + dir.File("cli") + " --json", dir);
  const nlohmann::json j = nlohmann::json::parse(cli.out);

  TReadingWindow window;
  OpenAndWait(window, list);
  QCOMPARE(window.Views().size(), j["recordings"].size());
  QTreeWidget* files = window.FileList();
  QCOMPARE(static_cast<std::size_t>(files->topLevelItemCount()), j["files"].size());
  int bad = 0;
  for (std::size_t i = 0; i < j["files"].size(); ++i) {
    const nlohmann::json& f = j["files"][i];
    QTreeWidgetItem* row = files->topLevelItem(static_cast<int>(i));
    const std::string name = f["name"];
    QCOMPARE(row->text(0), name.empty() ? QString("(Kopfblock fehlerhaft)") : Q(name));
    QCOMPARE(row->text(1), Q(f["ext"]));
    const QString parts = f["parts"].size() > 1 ? QString(", %1 Teile").arg(f["parts"].size()) : QString();
    QCOMPARE(row->text(2), Q(f["kind"].get<std::string>().empty() ? "?" : f["kind"].get<std::string>()) + parts);
    QCOMPARE(row->text(3), Q(f["timing"]));
    int good = 0;
    for (const auto& b : f["blocks"]) good += b["state"] == "good";
    QCOMPARE(row->text(4), QString("%1 von %2").arg(good).arg(f["blocks"].size() + f["missing"].size()));
    QCOMPARE(row->text(5), f["ok"] ? "in Ordnung" : f["complete"] ? "vollständig, aber nicht fehlerfrei" : "unvollständig");

    files->setCurrentItem(row);
    QTreeWidget* blocks = window.BlockList();
    std::size_t next = 0;
    std::vector<int> missing;
    int runs = 0;
    for (int r = 0; r < blocks->topLevelItemCount(); ++r) {
      QTreeWidgetItem* b = blocks->topLevelItem(r);
      if (b->text(1) == "fehlt") {
        // One row per run of missing blocks: "1A", or "1A–CF" with "Blöcke 1A–CF fehlen (182)".
        const QStringList ends = b->text(0).split("–");
        const QRegularExpressionMatch count = QRegularExpression(" fehlen \\((\\d+)\\)$").match(b->text(5));
        const std::size_t n = ends.size() > 1 ? count.captured(1).toUInt() : 1;
        QCOMPARE(ends.size() > 1, count.hasMatch());
        QVERIFY(missing.size() + n <= f["missing"].size());
        QCOMPARE(ends.first().toInt(nullptr, 16), f["missing"][missing.size()].get<int>());
        QCOMPARE(ends.last().toInt(nullptr, 16), f["missing"][missing.size() + n - 1].get<int>());
        for (std::size_t k = 0; k < n; ++k) missing.push_back(f["missing"][missing.size()]);
        if (n > 1) ++runs;
        continue;
      }
      QVERIFY(next < f["blocks"].size());
      const nlohmann::json& jb = f["blocks"][next++];
      QCOMPARE(b->text(0), Q(Hex2(jb["number"].get<std::uint8_t>())));
      QCOMPARE(b->text(1), StateWords.at(jb["state"]));
      QCOMPARE(b->text(2), MadeWords.at(jb["made"]));
      QCOMPARE(b->text(3), Q(MinSecTenths(jb["start"].get<double>())));
      QVERIFY2(b->text(4).startsWith(Q(jb["recording"])), qPrintable(b->text(4)));
      if (jb["state"] == "bad") {
        ++bad;
        QCOMPARE(b->text(5), FaultWords.at(jb["fault"]) + " bei " + Q(MinSecTenths(jb["faultAt"].get<double>())));
      }
    }
    QCOMPARE(next, f["blocks"].size());
    QCOMPARE(missing, f["missing"].get<std::vector<int>>());
    if (which == "abgeschnitten") QCOMPARE(runs, 1);
  }
  // Every block of a file is marked in the strip of the recording its copy came from.
  for (std::size_t i = 0; i < j["files"].size(); ++i)
    for (const auto& jb : j["files"][i]["blocks"]) {
      const auto& marks = window.Views().at(jb["recordingIndex"].get<std::size_t>())->Marks();
      const bool marked = std::any_of(marks.begin(), marks.end(), [&](const TBlockMark& m) {
        return m.File == static_cast<int>(i) && m.Number == jb["number"].get<int>() &&
               std::abs(m.Start - jb["start"].get<double>()) < 1e-5 && StateWords.at(jb["state"]) == BlockStateText(m.State);
      });
      QVERIFY2(marked, qPrintable(QString("Block %1").arg(jb["number"].get<int>())));
    }
  // The recordings the cases are made to have: a damaged one alone has a bad block, the
  // three copies together none.
  if (which == "beschaedigt") QVERIFY(bad > 0);
  if (which == "drei" || which == "sauber") QCOMPARE(bad, 0);
  // Numbered as the archives number them: the BASIC program 01 ... FF is one file, the
  // loader and its part another, whose part 2 begins where the JSON report says.
  if (which == "archiv") {
    QCOMPARE(files->topLevelItemCount(), 2);
    QCOMPARE(files->topLevelItem(0)->text(0), QString("SPIEL"));
    QCOMPARE(files->topLevelItem(0)->text(5), QString("in Ordnung"));
    QCOMPARE(files->topLevelItem(1)->text(2), QString("MC, 2 Teile"));
    files->setCurrentItem(files->topLevelItem(1));
    const int first = j["files"][1]["parts"][1]["firstBlock"];
    QCOMPARE(window.BlockList()->topLevelItem(first)->text(5),
             QString("Teil 2 ohne eigenen Kopfblock: Block 01 bis FF (3 Blöcke)"));
  }
  // The same messages as the CLI's (without its name before them), then its closing line.
  QStringList messages;
  for (const QString& line : Q(cli.err).split('\n'))
    if (line.startsWith("bandlauf-cli: ")) messages << line.mid(14);
  messages << Q(cli.err).trimmed().split('\n').last();
  QCOMPARE(window.StatusText()->text().split('\n'), messages);
}

void ReadingWindowTest::ClickOnABadBlockTellsWhyAndWhereAndZoomsIntoTheFile() {
  TempDir dir;
  const TSampleRecordings samples = MakeSampleRecordings(dir);
  const std::string path = samples.Set("beschaedigt").at(0);
  const nlohmann::json j = nlohmann::json::parse(Cli("read " + path + " -o " + dir.File("cli") + " --json", dir).out);
  TReadingWindow window;
  window.resize(1000, 760);
  window.show();
  OpenAndWait(window, {Q(path)});
  TWaveformView* strip = window.Views().at(0);
  // Without zoom the strip draws the overview.
  strip->grab();
  QVERIFY(!strip->DrewSamples());
  const auto& marks = strip->Marks();
  const auto bad = std::find_if(marks.begin(), marks.end(), [](const TBlockMark& m) { return m.State == TBlockState::bsBad; });
  QVERIFY(bad != marks.end());
  const nlohmann::json* jb = nullptr;
  for (const auto& b : j["files"][static_cast<std::size_t>(bad->File)]["blocks"])
    if (b["state"] == "bad") jb = &b;
  QVERIFY(jb != nullptr);
  // Zoomed onto the block, a click on it.
  window.ShowWindow(bad->Start - 0.2, bad->End - bad->Start + 0.4);
  QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint((strip->XOf(bad->Start) + strip->XOf(bad->End)) / 2, 50));
  const QString text = window.DetailText()->text();
  QVERIFY2(text.contains(FaultWords.at((*jb)["fault"])), qPrintable(text));
  QVERIFY2(text.contains("ab " + Q(MinSecTenths((*jb)["faultAt"].get<double>())) + " in " + Q(path)), qPrintable(text));
  QCOMPARE(window.BlockList()->currentItem()->text(0), Q(Hex2((*jb)["number"].get<std::uint8_t>())));
  // The detail strip shows the wave around the fault from the file's samples, the fault marked.
  TWaveformView* detail = window.DetailView();
  detail->grab();
  QVERIFY(detail->DrewSamples());
  QVERIFY(detail->WindowSeconds() < 1);
  const double at = (*jb)["faultAt"].get<double>();
  QVERIFY(detail->WindowStart() < at && at < detail->WindowStart() + detail->WindowSeconds());
  // Under the wave, what each wave was taken for and the bytes they make: the byte at
  // the fault in doubt, the ones well before it clear.
  QVERIFY(detail->DrewWaves());
  const auto& bytes = detail->Waves().Bytes;
  QVERIFY(std::any_of(bytes.begin(), bytes.end(), [&](const TByteMark& b) { return b.Doubtful && b.End >= at - 0.002; }));
  QVERIFY(std::any_of(bytes.begin(), bytes.end(), [&](const TByteMark& b) { return !b.Doubtful && b.End < at - 0.005; }) ||
          bytes.front().Start > at - 0.005);
  // The strips, far out, leave them out.
  strip->grab();
  QVERIFY(!strip->DrewWaves());
  // The wheel walks on through the block's waves; with Ctrl it zooms in on them, down to
  // a few waves, and out again to the detail's length.
  const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
    const QPointF at(detail->width() / 2.0, detail->height() / 2.0);
    QWheelEvent event(at, detail->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(detail, &event);
  };
  const double start = detail->WindowStart(), seconds = detail->WindowSeconds();
  wheel(-120, Qt::NoModifier);
  QVERIFY(detail->WindowStart() > start);
  QCOMPARE(detail->WindowSeconds(), seconds);
  for (int i = 0; i < 20; ++i) wheel(120, Qt::ControlModifier);
  QVERIFY(detail->WindowSeconds() < seconds / 4);
  QVERIFY(detail->WindowSeconds() >= 0.005 - 1e-9);
  for (int i = 0; i < 20; ++i) wheel(-120, Qt::ControlModifier);
  QVERIFY(std::abs(detail->WindowSeconds() - seconds) < 1e-9);
  detail->grab();
  QVERIFY(detail->DrewWaves());
}

void ReadingWindowTest::DroppedRecordingsAreRead() {
  TempDir dir;
  const TSampleRecordings samples = MakeSampleRecordings(dir);
  TReadingWindow window;
  QSignalSpy shown(&window, &TReadingWindow::ReadingShown);
  // The events keep only a pointer to this object, so it has to outlive both of them.
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& p : samples.Set("drei")) urls << QUrl::fromLocalFile(Q(p));
  data.setUrls(urls);
  // As the desktop delivers it: the drag enters, then drops.
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers before it returns, so the event's accepted flag can be read straight after.
  QApplication::sendEvent(&window, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  QVERIFY(drop.isAccepted());
  QVERIFY(shown.wait(120000));
  QCOMPARE(window.Views().size(), std::size_t{3});
  // Each copy has its dropout in another block, so a faultless file here needs blocks taken from
  // more than one copy.
  QCOMPARE(window.FileList()->topLevelItem(0)->text(5), QString("in Ordnung"));
}

// While a reading runs, a progress bar and "Abbrechen" are shown; a cancelled reading
// shows what was read before and says so, and the bar goes.
void ReadingWindowTest::AReadingShowsItsProgressAndCanBeCancelled() {
  TempDir dir;
  const TSampleRecordings samples = MakeSampleRecordings(dir);
  TReadingWindow window;
  window.show();
  QSignalSpy shown(&window, &TReadingWindow::ReadingShown);
  QStringList paths;
  for (const std::string& p : samples.Set("drei")) paths << Q(p);
  window.OpenRecordings(paths);
  QVERIFY(window.ReadProgress()->isVisible());
  QVERIFY(window.CancelButton()->isVisible());
  QCOMPARE(window.CancelButton()->text(), QString("Abbrechen"));
  window.CancelButton()->click();
  QVERIFY(shown.wait(120000));
  QVERIFY(!window.ReadProgress()->isVisible());
  QVERIFY(!window.CancelButton()->isVisible());
  QVERIFY2(window.StatusText()->text().contains("Lesen abgebrochen: gezeigt ist, was bis dahin gelesen war."),
           qPrintable(window.StatusText()->text()));
  // The next reading runs to its end.
  OpenAndWait(window, paths);
  QVERIFY(!window.StatusText()->text().contains("abgebrochen"));
  QCOMPARE(window.Views().size(), std::size_t{3});
}

void ReadingWindowTest::SaveUsesReadsNamesAndNeverReplaces() {
  TempDir dir;
  const TSampleRecordings samples = MakeSampleRecordings(dir);
  const std::string path = samples.Set("sauber").at(0);
  const Result cli = Cli("read " + path + " -o " + dir.File("cli") + " --json", dir);
  const nlohmann::json j = nlohmann::json::parse(cli.out);
  // The folder already holds a file of the first name: it stays, the window writes beside it.
  std::filesystem::create_directory(dir.File("aus"));
  const std::string first = std::filesystem::path(j["files"][0]["path"].get<std::string>()).filename().string();
  const std::vector<std::uint8_t> there = {'a', 'l', 't'};
  dir.Write("aus/" + first, there);

  TReadingWindow window;
  OpenAndWait(window, {Q(path)});
  const QString summary = window.SaveInto(Q(dir.File("aus")));
  QCOMPARE(ReadBytes(dir.File("aus/" + first)), there);
  QCOMPARE(window.Files().size(), j["files"].size());
  for (std::size_t i = 0; i < j["files"].size(); ++i) {
    const std::filesystem::path want = j["files"][i]["path"].get<std::string>();
    std::string name = want.filename().string();
    if (i == 0) name = want.stem().string() + "-2.tap";
    QCOMPARE(window.Files()[i].Path, dir.File("aus") + "/" + name);
    QCOMPARE(ReadBytes(window.Files()[i].Path), ReadBytes(want));
    QVERIFY(summary.contains(Q(name)));
  }
  // Saved once, a second "Speichern" into the same folder writes nothing more; into
  // another folder it writes every file there.
  window.SaveInto(Q(dir.File("aus")));
  QCOMPARE(static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.File("aus")), {})),
           j["files"].size() + 1);
  std::filesystem::create_directory(dir.File("zweiter"));
  const QString again = window.SaveInto(Q(dir.File("zweiter")));
  QVERIFY2(again.contains(QString("%1 Dateien geschrieben.").arg(j["files"].size())), qPrintable(again));
  for (std::size_t i = 0; i < j["files"].size(); ++i) {
    const std::filesystem::path want = j["files"][i]["path"].get<std::string>();
    QCOMPARE(ReadBytes(dir.File("zweiter/" + want.filename().string())), ReadBytes(want));
  }
}

// The block detail follows the block list's selection, moved by the arrow keys too, and
// forgets its block when other recordings are opened.
void ReadingWindowTest::DetailFollowsTheSelectionAndNewRecordings() {
  TempDir dir;
  const TSampleRecordings samples = MakeSampleRecordings(dir);
  TReadingWindow window;
  OpenAndWait(window, {Q(samples.Set("sauber").at(0))});
  const QString hint = window.DetailText()->text();
  QTreeWidget* blocks = window.BlockList();
  blocks->setCurrentItem(blocks->topLevelItem(0));
  QVERIFY2(window.DetailText()->text().contains("Block 00"), qPrintable(window.DetailText()->text()));
  blocks->setFocus();
  QTest::keyClick(blocks, Qt::Key_Down);
  QCOMPARE(blocks->indexOfTopLevelItem(blocks->currentItem()), 1);
  QVERIFY2(window.DetailText()->text().contains("Block 01"), qPrintable(window.DetailText()->text()));
  OpenAndWait(window, {Q(samples.Set("archiv").at(0))});
  QCOMPARE(window.DetailText()->text(), hint);
}

// New recordings opened or dropped while files read are not saved: the window asks
// first; "Nein" keeps what is shown, "Ja" reads the new ones.
void ReadingWindowTest::NewRecordingsAskBeforeFilesNotSavedAreLost() {
  TempDir dir;
  const TSampleRecordings samples = MakeSampleRecordings(dir);
  auto dialogs = std::make_shared<TScriptedDialogs>();
  TReadingWindow window(dialogs);
  OpenAndWait(window, {Q(samples.Set("sauber").at(0))});
  const int before = window.FileList()->topLevelItemCount();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(Q(samples.Set("archiv").at(0)))});
  for (const bool yes : {false, true}) {
    dialogs->YesNoAnswers = {yes};
    QSignalSpy shown(&window, &TReadingWindow::ReadingShown);
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    QCOMPARE(dialogs->YesNoQuestions.size(), yes ? 2 : 1);
    QCOMPARE(dialogs->YesNoQuestions.last(), QString(DiscardFilesQuestion));
    if (!yes) {
      QVERIFY(!shown.wait(500));
      QCOMPARE(window.FileList()->topLevelItemCount(), before);
      QCOMPARE(window.FileList()->topLevelItem(0)->text(0), QString("EINS"));
    } else {
      QVERIFY(shown.wait(120000));
      QCOMPARE(window.FileList()->topLevelItem(0)->text(0), QString("SPIEL"));
    }
  }
}

// On a screen lower than the window is laid out for (800 pixels, as a 1280×800 laptop's),
// it opens inside the usable area from top to bottom, so that the status line and the
// lists' last rows stay in view.
void ReadingWindowTest::FitsTheScreen() {
  TReadingWindow window;
  QScreen* screen = window.screen();
  QVERIFY(screen);
  const QRect area = screen->availableGeometry();
  QVERIFY2(area.height() < 820, "the test needs a screen lower than the window's own size");
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QRect frame = window.frameGeometry();
  QVERIFY2(frame.top() >= area.top() && frame.bottom() <= area.bottom(),
           qPrintable(QString("%1 to %2 in %3 to %4").arg(frame.top()).arg(frame.bottom()).arg(area.top()).arg(area.bottom())));
  const QRect status(window.StatusText()->mapToGlobal(QPoint(0, 0)), window.StatusText()->size());
  QVERIFY(status.bottom() <= area.bottom());
}

void ReadingWindowTest::HelpOpensThePageOfTheReadingWindow() {
  TReadingWindow window;
  window.SetHelpFile(BANDLAUF_HELP_COLLECTION);
  QPushButton* help = nullptr;
  // The button is found by its caption, so a changed caption fails at the null check below.
  for (QPushButton* b : window.findChildren<QPushButton*>())
    if (b->text() == "Hilfe") help = b;
  QVERIFY(help != nullptr);
  help->click();
  THelpViewer* viewer = window.findChild<THelpViewer*>();
  QVERIFY(viewer != nullptr && viewer->Browser() != nullptr);
  QVERIFY2(viewer->Browser()->source().toString().endsWith("/lesen.html"), qPrintable(viewer->Browser()->source().toString()));
  QVERIFY(viewer->Browser()->toPlainText().contains("Kassette lesen"));
  viewer->Window()->close();
}

void ReadingWindowTest::CloseAsksBeforeFilesNotSavedAreLost_data() {
  QTest::addColumn<bool>("answer");
  QTest::newRow("Ja") << true;
  QTest::newRow("Nein") << false;
}

void ReadingWindowTest::CloseAsksBeforeFilesNotSavedAreLost() {
  QFETCH(bool, answer);
  TempDir dir;
  const std::string wav = dir.File("hallo.wav");
  QCOMPARE(Cli("wav " + std::string(BANDLAUF_EXAMPLES) + "/hallo.tap " + wav, dir).exitCode, 0);
  auto dialogs = std::make_shared<TScriptedDialogs>();
  // One answer is enough for both rows, since only the close after reading may ask.
  dialogs->YesNoAnswers = {answer};
  TReadingWindow window(dialogs);
  window.show();
  // Nothing read: nothing to lose, no question.
  QVERIFY(window.close());
  QVERIFY(dialogs->YesNoQuestions.isEmpty());
  // The first close hid the window; it must be visible again for the isVisible() check to tell the
  // two answers apart.
  window.show();
  OpenAndWait(window, {Q(wav)});
  // close() returns whether the window really closed, so "Ja" gives true and "Nein" false.
  QCOMPARE(window.close(), answer);
  QCOMPARE(dialogs->YesNoQuestions, QStringList{UnsavedFilesQuestion});
  QCOMPARE(window.isVisible(), !answer);
  // After "Ja" the window is closed; only "Nein" leaves files still to be saved.
  if (answer) return;
  // Saved, the files are safe: the window closes without asking again.
  std::filesystem::create_directory(dir.File("aus"));
  window.SaveInto(Q(dir.File("aus")));
  QVERIFY(!window.Files().at(0).Path.empty());
  QVERIFY(window.close());
  // Still the one question from before the save.
  QCOMPARE(dialogs->YesNoQuestions.size(), 1);
}

// Supplies main() with a QApplication; the .moc file is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(ReadingWindowTest)
#include "reading_window_test.moc"
