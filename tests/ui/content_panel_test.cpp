// SPDX-License-Identifier: MIT
// The reading window's tab "Inhalt" on recordings of a BASIC program, clean and with a
// dropout in its middle block: the lines `bandlauf-cli list` prints for the program,
// those from the damaged block marked and tinted; the hex view at a click.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "tests/content/programs.h"
#include "tests/ui/reading_samples.h"
#include "ui/content_panel.h"
#include "ui/reading_window.h"

using namespace bandlauf;

namespace {

QStringList CliLines(const std::string& args, const TempDir& dir) {
  const Result r = Cli("list " + args, dir);
  return QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
}

void OpenAndWait(TReadingWindow& window, const std::string& wav) {
  QSignalSpy shown(&window, &TReadingWindow::ReadingShown);
  window.OpenRecordings({QString::fromStdString(wav)});
  QVERIFY(shown.wait(120000));
  QCOMPARE(window.FileList()->topLevelItemCount(), 1);
  window.FileList()->setCurrentItem(window.FileList()->topLevelItem(0));
}

QStringList Shown(const TReadingWindow& window) {
  QStringList lines;
  for (int i = 0; i < window.ContentPanel()->Lines()->count(); ++i) lines << window.ContentPanel()->Lines()->item(i)->text();
  return lines;
}

}  // namespace

class ContentPanelTest : public QObject {
  Q_OBJECT

private slots:
  void ShowsTheCliLinesWithTheDamagedBlockMarked();
};

void ContentPanelTest::ShowsTheCliLinesWithTheDamagedBlockMarked() {
  TempDir dir;
  const std::string tape = dir.Write("spiel.tap", EncodeTapeFile(BasicTape(LinesOf28Bytes(12), "SPIEL").TapeImage,
                                                                  TTapeLayout::tlTapeFile));
  const std::string clean = dir.File("spiel.wav");
  QCOMPARE(Cli("wav " + tape + " " + clean, dir).exitCode, 0);
  const std::vector<double> starts = BlockStarts(dir, clean);
  QCOMPARE(starts.size(), std::size_t{3});
  const std::string damaged = WithSilence(dir, clean, starts[1] + 0.3, 0.2, "schaden");
  QVERIFY(!damaged.empty());

  const QStringList expected = CliLines(tape, dir);
  QCOMPARE(expected.size(), 12);
  // The clean recording: the lines the CLI lists, none marked.
  {
    TReadingWindow window;
    OpenAndWait(window, clean);
    QCOMPARE(Shown(window), expected);
  }
  TReadingWindow window;
  OpenAndWait(window, damaged);
  QListWidget* lines = window.ContentPanel()->Lines();
  const QStringList got = Shown(window);
  // The header block read good: its four lines as the CLI lists them; line 50 runs into
  // block 02, whose lost bytes break the chain: a note, then the bytes, those of block 02
  // marked and tinted, those of block 03 (read good) not.
  QVERIFY(got.size() > 6);
  QCOMPARE(got.mid(0, 4), expected.mid(0, 4));
  QVERIFY(got[4].startsWith("Die Kette der Zeilenadressen bricht bei 0471H ab"));
  int marked = 0;
  bool pastDamage = false;
  for (int i = 5; i < lines->count(); ++i) {
    const QListWidgetItem* item = lines->item(i);
    const bool damagedLine = item->text().endsWith("  ← aus fehlerhaftem Block 02");
    QVERIFY(!(damagedLine && pastDamage));  // the marked lines come first, one after the other
    if (!damagedLine) {
      pastDamage = true;
      QCOMPARE(item->toolTip(), QString());
      continue;
    }
    ++marked;
    QCOMPARE(item->toolTip(), QString("aus fehlerhaftem Block 02"));
    QVERIFY(item->background().color().alpha() > 0);
  }
  QVERIFY(marked > 0 && 5 + marked < lines->count());
  QVERIFY(window.ContentPanel()->Title()->text().startsWith("BASIC-Listing, "));

  window.ContentPanel()->HexBox()->setChecked(true);
  QVERIFY(window.ContentPanel()->Title()->text().startsWith("Hex, "));
  QCOMPARE(lines->item(0)->text(), CliLines("--hex " + tape, dir).at(0));
  QCOMPARE(lines->item(0)->toolTip(), QString());
}

QTEST_MAIN(ContentPanelTest)
#include "content_panel_test.moc"
