// SPDX-License-Identifier: MIT
// What the reading window shows is the core's view of the reading, for a table of
// readings: clean, a bad block, a repaired one, one voted from copies, one disputed, one
// missing, two channels, three merged copies. The file and block lists, every strip's
// caption, marks and file spans, and every mark's detail, text for text.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

#include "report/reading_view.h"
#include "tests/common/tape_fixtures.h"
#include "tests/decode/read_blocks.h"
#include "tests/ui/scripted_dialogs.h"
#include "ui/reading_window.h"
#include "ui/waveform_view.h"

using namespace bandlauf;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The length comes from the blocks: one second past the end of the last one, so a last block
// ending at 10.0 s gives 11 * 22050 = 242550 samples; without blocks it is one second. The tests
// use the same End + 1 when they show a whole recording, so the two must stay alike. The channel
// goes on the recording and on each of its blocks.
TRecording Recording(const std::string& path, std::vector<TReadBlock> blocks, int channel = 0) {
  TRecording r{path, std::move(blocks)};
  r.SampleRate = 22050;
  r.Samples = static_cast<std::int64_t>((r.Blocks.empty() ? 1 : r.Blocks.back().End + 1) * r.SampleRate);
  r.Channel = channel;
  for (TReadBlock& b : r.Blocks) b.Channel = channel;
  return r;
}

// The cases below index into this tape's blocks, up to c[6], so its sizes must keep giving at
// least seven blocks. Each case changes its own vector from ReadBlocksOf, never the tape.
const TKCBinaryFile Tape = Concat({McImage("SPIEL.COM", 5 * BlockDataSize), BasicImage("LISTE", 300)});

// Whether one of the files holds a block in that state, made that way.
bool Holds(const std::vector<TFoundFile>& files, TBlockState state, TBlockMade made = TBlockMade::bmRead) {
  // State and making must match on the same block. With the default, Holds(f, bsBad) counts only a
  // bad block marked bmRead, not one marked repaired or voted.
  for (const TFoundFile& f : files)
    for (const TFileBlock& b : f.Blocks)
      if (b.State == state && b.Made == made) return true;
  return false;
}

struct TCase {
  const char* Name;
  std::function<std::vector<TRecording>()> Make;
  // What the reading must hold, so that the case shows what it is named for.
  std::function<bool(const std::vector<TFoundFile>&)> Shows;
};

// ZoomFollowsTheBlockShown takes "a bad block" as Cases[1], so that entry must stay second; new
// cases belong after it.
const TCase Cases[] = {
    {"clean", [] { return std::vector{Recording("a.wav", ReadBlocksOf(Tape))}; },
     [](const auto& f) { return f.size() == 2 && f[0].Ok() && f[1].Ok(); }},
    {"a bad block",
     [] {
       auto b = ReadBlocksOf(Tape);
       Damage(b[2]);
       return std::vector{Recording("a.wav", b)};
     },
     [](const auto& f) { return Holds(f, TBlockState::bsBad); }},
    {"a repaired block",
     [] {
       auto b = ReadBlocksOf(Tape);
       // Only the flag is set, the data stay as they are: the case is about the merge carrying the
       // flag on as bmRepaired.
       b[3].Repaired = true;
       return std::vector{Recording("a.wav", b)};
     },
     [](const auto& f) { return Holds(f, TBlockState::bsGood, TBlockMade::bmRepaired); }},
    {"a voted block",
     [] {
       auto a = ReadBlocksOf(Tape), b = ReadBlocksOf(Tape);
       // Block 2 is doubtful in both recordings, so the case holds only if the merge makes a good
       // block from them and marks it bmVoted.
       a[2] = Doubtful(a[2], 40);
       b[2] = Doubtful(b[2], 90);
       return std::vector{Recording("a.wav", a), Recording("b.wav", b)};
     },
     [](const auto& f) { return Holds(f, TBlockState::bsGood, TBlockMade::bmVoted); }},
    {"a disputed block",
     [] {
       auto a = ReadBlocksOf(Tape), b = ReadBlocksOf(Tape);
       // One altered block against one unaltered, with no third recording to settle which is
       // right.
       Alter(b[4]);
       return std::vector{Recording("a.wav", a), Recording("b.wav", b)};
     },
     [](const auto& f) { return Holds(f, TBlockState::bsDisputed); }},
    {"a missing block",
     [] {
       auto b = ReadBlocksOf(Tape);
       // The block is left out of the list altogether; the merge has to find the gap and enter a
       // bsMissing block itself.
       b.erase(b.begin() + 3);
       return std::vector{Recording("a.wav", b)};
     },
     [](const auto& f) { return Holds(f, TBlockState::bsMissing); }},
    {"two channels",
     [] {
       // Both recordings have the same path and differ only in the channel. The right one makes up
       // for the damaged block on the left, and the two must count as two copies.
       auto left = ReadBlocksOf(Tape), right = ReadBlocksOf(Tape);
       Damage(left[1]);
       return std::vector{Recording("stereo.wav", left, 0), Recording("stereo.wav", right, 1)};
     },
     [](const auto& f) { return f.size() == 2 && f[0].Ok() && f[0].Copies.size() == 2; }},
    {"three merged copies",
     [] {
       // Each recording lacks a different block: a has index 1 damaged, b has index 4 gone, c has
       // index 6 damaged. Two of the three still hold each of these, so both files must come out
       // whole.
       auto a = ReadBlocksOf(Tape), b = ReadBlocksOf(Tape), c = ReadBlocksOf(Tape);
       Damage(a[1]);
       b.erase(b.begin() + 4);
       Damage(c[6]);
       return std::vector{Recording("a.wav", a), Recording("b.wav", b), Recording("c.wav", c)};
     },
     [](const auto& f) { return f.size() == 2 && f[0].Ok() && f[1].Ok() && f[0].Copies.size() == 3; }},
};

QStringList RowTexts(const QTreeWidgetItem* item) {
  QStringList texts;
  for (int c = 0; c < item->columnCount(); ++c) texts << item->text(c);
  return texts;
}

// The detail label holds HTML, while the core gives plain lines. QTextDocument resolves tags and
// entities and turns line breaks into '\n', which makes the two comparable.
QString Plain(const QString& html) {
  QTextDocument doc;
  doc.setHtml(html);
  return doc.toPlainText();
}

}  // namespace

// The expected texts come from the core's own functions, called here with the same recordings and
// files. A new wording in the core therefore needs no change here; a window that drops, alters or
// reorders the texts fails.
class ReadingViewWindowTest : public QObject {
  Q_OBJECT

private slots:
  void WindowShowsTheCoresView_data() {
    // The row carries the index into Cases, not the case, so that no meta type is needed for
    // TCase.
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < std::size(Cases); ++i) QTest::newRow(Cases[i].Name) << static_cast<int>(i);
  }

  void WindowShowsTheCoresView() {
    QFETCH(int, index);
    const std::vector<TRecording> recordings = Cases[index].Make();
    const std::vector<TFoundFile> found = MergeFiles(recordings);
    QVERIFY(Cases[index].Shows(found));
    TReadingWindow window(std::make_shared<TScriptedDialogs>());
    // The size is set before any pixel place is asked for: XOf, MarkAt and the clicks depend on
    // the strip's width.
    window.resize(1200, 760);
    window.show();
    window.Show(recordings, found);

    // The list of files, row by row.
    QCOMPARE(window.FileList()->topLevelItemCount(), static_cast<int>(found.size()));
    for (std::size_t f = 0; f < found.size(); ++f) {
      const TFileRow row = FileRow(window.Files()[f]);
      QStringList expected;
      for (const std::string* t : {&row.Name, &row.Ext, &row.Kind, &row.Timing, &row.Blocks, &row.State, &row.SavedAs})
        expected << Q(*t);
      // Only the columns the core gives are compared; mid() cuts off what the list may hold beyond
      // them.
      QCOMPARE(RowTexts(window.FileList()->topLevelItem(static_cast<int>(f))).mid(0, expected.size()), expected);
      // Its blocks, row by row.
      window.FileList()->setCurrentItem(window.FileList()->topLevelItem(static_cast<int>(f)));
      // The block list follows the current file, so the selection above has to come before these
      // comparisons.
      const std::vector<TBlockRow> rows = BlockRows(found[f], recordings);
      QCOMPARE(window.BlockList()->topLevelItemCount(), static_cast<int>(rows.size()));
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const TBlockRow& b = rows[r];
        QStringList blockTexts;
        for (const std::string* t : {&b.Number, &b.State, &b.Made, &b.Place, &b.Recording, &b.Reason}) blockTexts << Q(*t);
        QCOMPARE(RowTexts(window.BlockList()->topLevelItem(static_cast<int>(r))).mid(0, blockTexts.size()), blockTexts);
      }
    }

    // Every strip: its caption, its marks, its files; every mark's detail.
    const std::vector<std::vector<TBlockMark>> marks = StripMarks(recordings, found);
    QCOMPARE(window.Views().size(), recordings.size());
    for (std::size_t r = 0; r < recordings.size(); ++r) {
      TWaveformView* strip = window.Views()[r];
      QCOMPARE(window.ViewLabels()[r]->text(), Q(RecordingCaption(recordings, static_cast<int>(r))));
      QCOMPARE(strip->Marks().size(), marks[r].size());
      for (std::size_t m = 0; m < marks[r].size(); ++m) {
        const TBlockMark& want = marks[r][m];
        const TBlockMark& got = strip->Marks()[m];
        QCOMPARE(got.Start, want.Start);
        QCOMPARE(got.Number, want.Number);
        // Cast to int so that a failed comparison prints both values.
        QCOMPARE(static_cast<int>(got.State), static_cast<int>(want.State));
        QCOMPARE(static_cast<int>(got.Made), static_cast<int>(want.Made));
        QCOMPARE(got.File, want.File);
        QCOMPARE(got.Block, want.Block);
        QCOMPARE(got.TakenFrom, want.TakenFrom);
      }
      const std::vector<TFileSpan> spans = FileSpans(marks[r], found);
      QCOMPARE(strip->FileSpans().size(), spans.size());
      for (std::size_t s = 0; s < spans.size(); ++s) QCOMPARE(Q(strip->FileSpans()[s].Name), Q(spans[s].Name));
      // A click on each mark shows the core's lines for it.
      window.ShowWindow(0, recordings[r].Blocks.back().End + 1);
      for (std::size_t m = 0; m < marks[r].size(); ++m) {
        const TBlockMark& mark = marks[r][m];
        // Half a second is left on both sides: a mark from 10.0 to 10.6 s is shown in a window
        // from 9.5 to 11.1 s. XOf is asked only afterwards, as pixel places change with the
        // window.
        window.ShowWindow(mark.Start - 0.5, mark.End - mark.Start + 1);
        const int x = (strip->XOf(mark.Start) + strip->XOf(mark.End)) / 2;
        // Checked before the click, so that a wrong detail text below can't come from having hit a
        // neighbouring mark.
        QCOMPARE(strip->MarkAt(x), static_cast<int>(m));
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(x, strip->height() / 2));
        QStringList lines;
        // A negative File means the mark belongs to no found file; it gets nullptr instead of an
        // index into found.
        for (const std::string& l : MarkDetailLines(mark, static_cast<int>(r),
                                                       mark.File >= 0 ? &found[static_cast<std::size_t>(mark.File)] : nullptr,
                                                       recordings)) lines << Q(l);
        QCOMPARE(Plain(window.DetailText()->text()), lines.join('\n'));
      }
    }
  }

  // A click on a bad block in a strip makes it fill the strips; "Vergrößern" and
  // "Verkleinern" keep the block shown in view.
  void ZoomFollowsTheBlockShown() {
    const std::vector<TRecording> recordings = Cases[1].Make();  // a bad block
    const std::vector<TFoundFile> found = MergeFiles(recordings);
    TReadingWindow window(std::make_shared<TScriptedDialogs>());
    window.resize(1200, 760);
    window.show();
    window.Show(recordings, found);
    TWaveformView* strip = window.Views().at(0);
    const double whole = recordings[0].Blocks.back().End + 1;
    window.ShowWindow(0, whole);
    const auto bad = std::find_if(strip->Marks().begin(), strip->Marks().end(),
                                  [](const TBlockMark& m) { return m.State == TBlockState::bsBad; });
    QVERIFY(bad != strip->Marks().end());
    // A copy, so that the checks after the click don't hang on an iterator into the strip's list.
    const TBlockMark mark = *bad;
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint((strip->XOf(mark.Start) + strip->XOf(mark.End)) / 2, 60));
    QVERIFY(strip->WindowStart() <= mark.Start && mark.End <= strip->WindowStart() + strip->WindowSeconds());
    // The bound for "fills the strips": a block of 0.6 s must be shown in a window shorter than
    // 2.2 s.
    QVERIFY2(strip->WindowSeconds() < 2 * (mark.End - mark.Start) + 1, qPrintable(QString::number(strip->WindowSeconds())));
    // From the whole recording, zoomed in step by step: the block stays in view.
    window.ShowWindow(0, whole);
    // The button is found by its visible text, so a new label on it has to be entered here too.
    QPushButton* zoomIn = nullptr;
    for (QPushButton* b : window.findChildren<QPushButton*>())
      if (b->text() == "Vergrößern") zoomIn = b;
    QVERIFY(zoomIn);
    // The middle is checked, not the whole block, since four steps may make the window shorter
    // than the block.
    const double middle = (mark.Start + mark.End) / 2;
    for (int i = 0; i < 4; ++i) {
      zoomIn->click();
      QVERIFY2(strip->WindowStart() <= middle && middle <= strip->WindowStart() + strip->WindowSeconds(),
               qPrintable(QString("Schritt %1").arg(i)));
    }
  }
};

QTEST_MAIN(ReadingViewWindowTest)
#include "reading_view_window_test.moc"
