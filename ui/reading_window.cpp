// SPDX-License-Identifier: MIT
// The reading window: its layout, the reading in the background, the lists and strips.
#include "ui/reading_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <thread>
#include <utility>

#include "common/errors.h"
#include "common/format.h"
#include "common/latin1.h"
#include "audio/capture.h"
#include "decode/audio_file.h"
#include "decode/recording_reader.h"
#include "decode/stderr_filter.h"
#include "decode/task_pool.h"
#include "merge/save_files.h"
#include "ui/help_viewer.h"
#include "ui/content_panel.h"
#include "ui/recording_thread.h"

namespace bandlauf {

namespace {

// The help page of this window.
constexpr const char* HelpTopic = "lesen";
// How the strips open: the whole recording, but never less than this (seconds).
constexpr double ShortestWindow = 0.002;
// What the detail strip shows around a block's fault (seconds before and after): a few
// bytes, so that each wave and what it was taken for can be seen.
constexpr double DetailBefore = 0.03, DetailAfter = 0.05;
// The least the detail zooms in to (seconds): a few waves.
constexpr double DetailShortest = 0.005;
// What a double click on a block shows around it in the strips (seconds each side).
constexpr double BlockMargin = 0.3;
// How often a recording's state is shown (ms), and how the strips follow it.
constexpr int PollMs = 200;
constexpr double FollowSeconds = 30;
// The size the window is laid out for, and what a window frame may take of the screen.
constexpr int DefaultWidth = 1060;
constexpr int DefaultHeight = 820;
const QSize FrameAllowance(16, 48);
// What the block detail says while no block is chosen.
constexpr const char* DetailHint =
    "Ein Klick auf einen Block in der Welle oder in der Liste zeigt hier, was mit ihm ist: bei einem fehlerhaften "
    "den Grund, die Stelle und seine Welle.";
// The level meter's scale (dBFS).
constexpr int MeterFloorDbfs = -60;
// The audio files `read` accepts, for the file dialog.
constexpr const char* RecordingFilter =
    "Aufnahmen (*.wav *.WAV *.flac *.FLAC *.ogg *.OGG *.oga *.mp3 *.MP3 *.aif *.aiff *.AIF *.AIFF);;Alle Dateien (*)";

// fromStdString reads the bytes as UTF-8, so text and paths handed over as std::string must be in
// that encoding or umlauts come out wrong.
QString Qs(const std::string& text) { return QString::fromStdString(text); }

// A detail's lines as rich text: the first (which block of which file) in bold up to
// its colon.
QString DetailHtml(const std::vector<std::string>& lines) {
  // Escaping comes before the bold tags go in, otherwise the tags themselves would be shown as
  // text. A first line "Block 3: fehlt" becomes "<b>Block 3</b>: fehlt". Without ": ", or with it
  // at the very start, the line stays plain, and an empty list gives an empty string.
  QStringList html;
  for (const std::string& line : lines) html << Qs(line).toHtmlEscaped();
  if (!html.isEmpty()) {
    const qsizetype colon = html[0].indexOf(": ");
    if (colon > 0) html[0] = "<b>" + html[0].left(colon) + "</b>" + html[0].mid(colon);
  }
  return html.join("<br>");
}

// The legend: a filled square in each verdict's colour, a frame in the colour of each
// way a block was made, with its letter.
QString LegendHtml() {
  // The colours come from the same key tables as the words. One arg() call fills all the markers
  // in a single pass, so a percent sign inside a key's text is not taken for another marker.
  QStringList parts;
  for (const TViewKey& k : StateKeys)
    parts << QString("<span style='color:%1'>■</span> %2").arg(k.Colour, QString::fromUtf8(k.Text));
  for (const TViewKey& k : MadeKeys)
    parts << QString("<span style='color:%1'>□</span> %2 (%3)").arg(k.Colour, QString::fromUtf8(k.Text), k.Letter);
  return parts.join(" &nbsp; ");
}

// The legend of the waves in the detail: each kind's colour and letter, the hatching
// of a doubtful wave.
QString WaveLegendHtml() {
  // The wave letters stand on a coloured ground, unlike the coloured squares of the block legend.
  // The doubtful wave has no entry in WaveKeys, so it is added after the loop in the colour of a
  // bad block.
  QStringList parts;
  for (const TViewKey& k : WaveKeys)
    parts << QString("<span style='background:%1'>&nbsp;%2&nbsp;</span> %3").arg(k.Colour, k.Letter, QString::fromUtf8(k.Text));
  parts << QString("<span style='color:%1'>▨</span> %2").arg(StateKeyOf(TBlockState::bsBad).Colour, DoubtfulWaveText);
  return "<small>" + parts.join(" &nbsp; ") + "</small>";
}

}  // namespace

// Runs on a worker thread and must not touch a widget: it reports through the atomics in progress
// and hands everything else back by value. The two flags differ: stop means that nobody will look
// at the result, so it returns without merging, while Control.Stop is the user's cancel, after
// which what was read so far is still merged and shown. Both are shared pointers held by value, so
// they outlive a window that has already moved on to new ones.
TReadingResult ReadRecordings(const QStringList& paths, std::shared_ptr<std::atomic<bool>> stop,
                              std::shared_ptr<TReadingProgress> progress) {
  TReadingResult result;
  std::atomic<bool>& cancel = progress->Control.Stop;
  // Every file on every core, in pieces: the same result as one reader's.
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  // One pool serves all the files. The reader reaches it through run, which holds a reference to
  // it, so run must not be used after this function has returned.
  TTaskPool pool(threads);
  const TRunTasks run = [&pool](std::vector<TTask>& tasks) { pool.RunAll(tasks); };
  for (const QString& path : paths) {
    // Closing the window sets both flags, so stop is looked at first; the other order would leave
    // the loop by break and go on to the work after it.
    if (stop->load()) return result;  // the window went: nothing more to show
    if (cancel.load()) break;
    // The try stands inside the loop: a file that cannot be decoded leaves its error text in the
    // messages, and the files after it are still read.
    try {
      // The decoder's own lines on stderr make the recording's fault, as in `read`; with
      // the program's stderr filter in, Qt's lines pass meanwhile (without it, the
      // decoder's text is left alone).
      TDecodedRecording decoded = DecodeRecordingFile(
          path.toStdString(), TStderrFilter::Installed() ? TDecoderMessages::dmCaptured : TDecoderMessages::dmPassed,
          &cancel);
      if (stop->load()) return result;
      // These are bare pointers into decoded.Channels, so decoded must stay alive and unchanged
      // until ReadInPieces has returned. The length is taken from the first channel and used for
      // all of them.
      std::vector<const float*> samples;
      for (const std::vector<float>& c : decoded.Channels) samples.push_back(c.data());
      const auto count = static_cast<std::int64_t>(decoded.Channels.empty() ? 0 : decoded.Channels.front().size());
      // Total is stored last on purpose. ShowReadProgress loads Total first and takes a change in
      // it as the start of another file; once it sees the new total, the count set back to zero
      // and the new length are in place too.
      progress->Control.Read = 0;
      progress->Seconds = decoded.Rate > 0 ? static_cast<double>(count) / decoded.Rate : 0;
      // The total counts the samples of all channels together: 10 seconds of stereo at 48000 per
      // second give 480000 * 2 = 960000, while Seconds stays 10.
      progress->Total = count * static_cast<std::int64_t>(samples.size());
      // One TRecording comes back per channel, which is why the window later has a strip for each
      // channel and not for each file.
      std::vector<TRecording> channels = TRecordingReader::ReadInPieces(
          decoded.Rate, samples, count, path.toStdString(), decoded.Fault, threads, run, &progress->Control);
      for (const std::string& warning : RecordingWarnings(channels)) result.Messages << "Warnung: " + Qs(warning);
      std::move(channels.begin(), channels.end(), std::back_inserter(result.Recordings));
    } catch (const Exception& e) {
      result.Messages << Qs(e.what());
    }
  }
  // The flag is read once the loop is over, so a cancel in the middle of the last file counts as
  // well.
  result.Cancelled = cancel.load();
  if (result.Cancelled) result.Messages << "Lesen abgebrochen: gezeigt ist, was bis dahin gelesen war.";
  // Merging takes all the recordings in one call, after the loop, so that copies of a file from
  // different recordings can be brought together. It is skipped when the window is closing.
  if (!stop->load()) result.Files = MergeFiles(result.Recordings);
  return result;
}

// BuildWindow has to come first, since UpdateButtons and the slots connected here use the widgets
// it makes. The watcher reports the end of a reading on the window's own thread, so
// ReadingFinished may change widgets although the reading ran elsewhere.
TReadingWindow::TReadingWindow(std::shared_ptr<TDialogs> dialogs, QWidget* parent)
    : QMainWindow(parent), FDialogs(std::move(dialogs)) {
  setWindowTitle(ReadingWindowTitle);
  setAcceptDrops(true);
  BuildWindow();
  connect(&FReading, &QFutureWatcher<TReadingResult>::finished, this, &TReadingWindow::ReadingFinished);
  FPoll.setInterval(PollMs);
  connect(&FPoll, &QTimer::timeout, this, &TReadingWindow::PollRecording);
  UpdateButtons();
}

// The order matters: the timer stops before the recorder it asks is gone, and the recorder is gone
// before its WAV files are deleted. Both flags are set before the wait, so that the wait is for a
// reader told to give up and not for a whole recording. FStopReading and FProgress must therefore
// be set even if nothing was ever opened.
TReadingWindow::~TReadingWindow() {
  FPoll.stop();
  FRecorder.reset();
  FStopReading->store(true);
  FProgress->Control.Stop = true;
  FReading.waitForFinished();
  // The recordings' own files go with the window; what was read from them is saved.
  for (const QString& wav : FRecordingFiles) QFile::remove(wav);
}

// Builds the widgets from top to bottom and connects them. Those that other methods need are kept
// in members, the rest in local variables; Qt's parent ownership deletes them all with the window,
// so none is deleted here.
void TReadingWindow::BuildWindow() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  // Opening and recording.
  auto* top = new QHBoxLayout;
  FOpen = new QPushButton("Öffnen …", central);
  FRecord = new QPushButton("Aufnehmen", central);
  FSources = new QComboBox(central);
  FSources->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  FSources->setToolTip("Tonquelle des Soundservers; die Standardquelle steht oben");
  FSave = new QPushButton("Speichern …", central);
  FHelpButton = new QPushButton("Hilfe", central);
  top->addWidget(FOpen);
  top->addSpacing(12);
  top->addWidget(FRecord);
  top->addWidget(FSources, 1);
  top->addSpacing(12);
  top->addWidget(FSave);
  top->addWidget(FHelpButton);
  layout->addLayout(top);
  connect(FOpen, &QPushButton::clicked, this, &TReadingWindow::ChooseFiles);
  connect(FRecord, &QPushButton::clicked, this, &TReadingWindow::ToggleRecording);
  connect(FSave, &QPushButton::clicked, this, &TReadingWindow::ChooseFolder);
  connect(FHelpButton, &QPushButton::clicked, this, [this] {
    if (!FHelp) {
      FHelp = new THelpViewer(this);
      FHelp->SetHelpFile(FHelpFile);
    }
    FHelp->ShowTopic(HelpTopic);
  });

  // The recording's level and time.
  auto* level = new QHBoxLayout;
  level->addWidget(new QLabel("Pegel:", central));
  FLevel = new QProgressBar(central);
  // The meter works in whole decibels, and PollRecording clamps the level to this same range
  // before setting it.
  FLevel->setRange(MeterFloorDbfs, 0);
  FLevel->setValue(MeterFloorDbfs);
  FLevel->setTextVisible(false);
  FLevel->setMaximumWidth(220);
  FLevelText = new QLabel("–", central);
  FLevelText->setMinimumWidth(150);
  FWarning = new QLabel(central);
  FWarning->setStyleSheet("color: #c00000; font-weight: bold");
  FElapsed = new QLabel("0:00", central);
  level->addWidget(FLevel);
  level->addWidget(FLevelText);
  level->addWidget(FWarning, 1);
  level->addWidget(new QLabel("Zeit:", central));
  level->addWidget(FElapsed);
  layout->addLayout(level);

  // The strips, with zoom and scroll.
  auto* zoom = new QHBoxLayout;
  auto* zoomIn = new QPushButton("Vergrößern", central);
  auto* zoomOut = new QPushButton("Verkleinern", central);
  auto* zoomAll = new QPushButton("Ganze Aufnahme", central);
  auto* legend = new QLabel(LegendHtml(), central);
  zoom->addWidget(zoomIn);
  zoom->addWidget(zoomOut);
  zoom->addWidget(zoomAll);
  zoom->addSpacing(12);
  zoom->addWidget(legend, 1);
  layout->addLayout(zoom);
  // Around the block shown where it is in view, else around the middle.
  const auto zoomCentre = [this] {
    // A negative FSelectedStart means that no block is chosen, as ClearDetail leaves it. A chosen
    // block counts when its middle lies inside the strips' window; a click on a zoom button then
    // also brings it to the centre.
    const double mid = (FSelectedStart + FSelectedEnd) / 2;
    return FSelectedStart >= 0 && mid >= FStart && mid <= FStart + FSeconds ? mid : FStart + FSeconds / 2;
  };
  connect(zoomIn, &QPushButton::clicked, this, [this, zoomCentre] {
    const double at = zoomCentre();
    // Half the width, centred on the point: with 8 seconds shown and the point at 10, the window
    // becomes 4 seconds from 8 to 12.
    ShowWindow(at - FSeconds / 4, FSeconds / 2);
  });
  connect(zoomOut, &QPushButton::clicked, this, [this, zoomCentre] {
    const double at = zoomCentre();
    // Twice the width, centred on the point: 8 seconds shown around 10 become 16 seconds from 2 to
    // 18. ShowWindow cuts off what would lie outside the recording.
    ShowWindow(at - FSeconds, FSeconds * 2);
  });
  connect(zoomAll, &QPushButton::clicked, this, [this] { ShowWindow(0, LongestSeconds()); });

  auto* splitter = new QSplitter(Qt::Vertical, central);
  auto* stripsPane = new QWidget(splitter);
  auto* stripsLayout = new QVBoxLayout(stripsPane);
  stripsLayout->setContentsMargins(0, 0, 0, 0);
  auto* scrollArea = new QScrollArea(stripsPane);
  // The strips take the full width of the area. As each view has a minimum height, many channels
  // make the area scroll up and down instead of squeezing the waves.
  scrollArea->setWidgetResizable(true);
  auto* strips = new QWidget(scrollArea);
  FStrips = new QVBoxLayout(strips);
  FStrips->setContentsMargins(2, 2, 2, 2);
  scrollArea->setWidget(strips);
  stripsLayout->addWidget(scrollArea, 1);
  // This bar moves through time for all the strips at once; moving up and down between strips is
  // left to the scroll area's own bar.
  FScroll = new QScrollBar(Qt::Horizontal, stripsPane);
  stripsLayout->addWidget(FScroll);
  connect(FScroll, &QScrollBar::valueChanged, this, &TReadingWindow::ScrollBarMoved);

  // A block clicked: why and where it is bad, and its wave around the place.
  auto* detail = new QGroupBox("Block", splitter);
  auto* detailLayout = new QVBoxLayout(detail);
  FDetailText = new QLabel(DetailHint, detail);
  FDetailText->setWordWrap(true);
  FDetailText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FDetail = new TWaveformView(detail);
  FDetail->setMinimumHeight(90);
  // The wheel walks through the block's waves, Ctrl with it zooms (down to a few
  // waves, out to the detail's whole length).
  connect(FDetail, &TWaveformView::ScrollAsked, this,
          [this](double seconds) { FDetail->SetWindow(FDetail->WindowStart() + seconds, FDetail->WindowSeconds()); });
  connect(FDetail, &TWaveformView::ZoomAsked, this, [this](double at, double factor) {
    // The point under the pointer keeps its place. With a window of 0.08 s from 1.00, the point at
    // 1.02 and a factor of 0.5, the new width is 0.04 s and the start 1.02 - 0.02 * 0.04 / 0.08 =
    // 1.01, so the point is a quarter in both before and after. The start is worked out from the
    // clamped width, not from the factor, so the picture does not slide once a zoom limit is
    // reached.
    const double seconds = std::clamp(FDetail->WindowSeconds() * factor, DetailShortest, DetailBefore + DetailAfter);
    FDetail->SetWindow(at - (at - FDetail->WindowStart()) * seconds / FDetail->WindowSeconds(), seconds);
  });
  auto* waveLegend = new QLabel(WaveLegendHtml(), detail);
  detailLayout->addWidget(FDetailText);
  detailLayout->addWidget(FDetail, 1);
  detailLayout->addWidget(waveLegend);

  // The files found, and the blocks of the one selected.
  auto* lists = new QSplitter(Qt::Horizontal, splitter);
  // The row number here is the index into FFiles, and the handlers below rely on it. Sorting this
  // list by a column would make them pick the wrong file.
  FFileList = new QTreeWidget(lists);
  FFileList->setRootIsDecorated(false);
  // The titles must stay in the order in which FillFileList writes its texts; it also colours
  // column 5, "Zustand", by number.
  FFileList->setHeaderLabels({"Name", "Typ", "Art", "Signal", "Blöcke gut", "Zustand", "Gespeichert als"});
  FFileList->setSelectionMode(QAbstractItemView::SingleSelection);
  // Beside the files: the selected one's blocks, and what it holds.
  auto* tabs = new QTabWidget(lists);
  FBlockList = new QTreeWidget(tabs);
  FBlockList->setRootIsDecorated(false);
  // Same order as the texts in FillBlockList, which colours column 2, "Entstanden", by number.
  FBlockList->setHeaderLabels({"Block", "Zustand", "Entstanden", "Stelle", "Aufnahme", "Grund"});
  FBlockList->setSelectionMode(QAbstractItemView::SingleSelection);
  FContent = new TContentPanel(tabs);
  tabs->addTab(FBlockList, "Blöcke");
  tabs->addTab(FContent, "Inhalt");
  lists->setSizes({480, 560});
  // The item is null when the list loses its current row, for instance on clearing; -1 then
  // empties the block list and the content tab.
  connect(FFileList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    FillBlockList(item ? FFileList->indexOfTopLevelItem(item) : -1);
  });
  // A click on the row that is already current changes no selection, so the connection below would
  // not hear it. This one brings the block's detail back after a mark in a strip has replaced it.
  connect(FBlockList, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    const int file = FFileList->indexOfTopLevelItem(FFileList->currentItem());
    if (file >= 0) ShowBlock(file, FirstBlockOf(item));
  });
  // The detail follows the selection, moved by the arrow keys as well.
  connect(FBlockList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    const int file = FFileList->indexOfTopLevelItem(FFileList->currentItem());
    if (item && file >= 0) ShowBlock(file, FirstBlockOf(item));
  });
  // A double click (or Enter) zooms the strips onto the block.
  connect(FBlockList, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    const int file = FFileList->indexOfTopLevelItem(FFileList->currentItem());
    if (file < 0) return;
    const TFileBlock& b =
        FFiles[static_cast<std::size_t>(file)].File.Blocks.at(static_cast<std::size_t>(FirstBlockOf(item)));
    // A missing block has no place in a recording, so there is nothing to zoom to.
    if (b.State == TBlockState::bsMissing) return;
    // A block from 12.0 to 12.5 s is shown from 11.7 s with a width of 1.1 s. The strips move
    // before ShowBlock runs, which then finds the block in view and leaves the zoomed window as it
    // is.
    ShowWindow(b.Read.Start - BlockMargin, b.Read.End - b.Read.Start + 2 * BlockMargin);
    ShowBlock(file, FirstBlockOf(item));
  });

  splitter->addWidget(stripsPane);
  splitter->addWidget(detail);
  splitter->addWidget(lists);
  splitter->setSizes({280, 250, 190});
  layout->addWidget(splitter, 1);

  FStatus = new QLabel("Aufnahmen öffnen (auch durch Ziehen in das Fenster) oder aufnehmen.", central);
  FStatus->setWordWrap(true);
  FStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(FStatus);

  // A reading's progress, while it runs.
  auto* progress = new QHBoxLayout;
  FReadProgress = new QProgressBar(central);
  // The bar counts in thousandths, because its values are plain ints while the sample counts have
  // 64 bits.
  FReadProgress->setRange(0, 1000);
  FReadProgress->setTextVisible(false);
  FReadText = new QLabel(central);
  FCancel = new QPushButton("Abbrechen", central);
  progress->addWidget(FReadProgress, 1);
  progress->addWidget(FReadText);
  progress->addWidget(FCancel);
  layout->addLayout(progress);
  for (QWidget* w : std::initializer_list<QWidget*>{FReadProgress, FReadText, FCancel}) w->hide();
  connect(FCancel, &QPushButton::clicked, this, [this] {
    // FStopReading stays unset here, so the reader still merges and returns what it has. The
    // button stays off until the next OpenRecordings, as a second click would add nothing.
    FProgress->Control.Stop = true;
    FCancel->setEnabled(false);
  });
  FProgressPoll.setInterval(PollMs);
  connect(&FProgressPoll, &QTimer::timeout, this, &TReadingWindow::ShowReadProgress);

  setCentralWidget(central);
  // As large as it is laid out for, but inside the usable area of the screen (a window
  // frame taken off), so that on a small screen the status line stays in view.
  QSize size(DefaultWidth, DefaultHeight);
  if (const QScreen* s = screen()) size = size.boundedTo(s->availableGeometry().size() - FrameAllowance);
  resize(size);
}

// Fits the window into the screen once, when it is first on show and its real frame can be
// measured. FPlaced keeps later events from undoing a place or size the user has chosen since.
bool TReadingWindow::event(QEvent* e) {
  const bool handled = QMainWindow::event(e);
  if (e->type() == QEvent::Expose && !FPlaced && windowHandle() && windowHandle()->isExposed() && screen()) {
    FPlaced = true;
    const QRect area = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    if (!area.contains(frame)) {
      // What the frame has too much is taken off the inner size. With a usable area of 1280 by 720
      // and a frame of 1070 by 860, the excess is 0 by 140, so the window gets 140 pixels lower.
      resize(size() - (frame.size() - frame.size().boundedTo(area.size())));
      const QSize framed = frame.size().boundedTo(area.size());
      // QRect::right() is the last pixel inside, hence the + 1. In an area 1280 wide starting at
      // 0, a frame 1070 wide at 400 moves to 1280 - 1070 = 210. The clamp needs its lower limit
      // not above its upper one, which holds because framed was bounded by the area.
      move(std::clamp(frame.left(), area.left(), area.right() + 1 - framed.width()),
           std::clamp(frame.top(), area.top(), area.bottom() + 1 - framed.height()));
    }
  }
  return handled;
}

// The help viewer is made on the first click on "Hilfe" and gets the file then, so this has to be
// called before that click to have an effect on it.
void TReadingWindow::SetHelpFile(const QString& collection) { FHelpFile = collection; }

// Reading and recording exclude each other, since both end in Show, which replaces the recordings
// and files on display.
bool TReadingWindow::Busy() const { return FReading.isRunning() || Recording(); }

// The recorder object itself is the state. It stays after a stop has been asked for until
// PollRecording sees the end, so for that short time this is still true.
bool TReadingWindow::Recording() const { return FRecorder != nullptr; }

// To be called after each change of the reading, the recorder or FFiles, as nothing here follows
// them by itself. The record button stays usable while a recording runs because the same button
// stops it.
void TReadingWindow::UpdateButtons() {
  const bool reading = FReading.isRunning();
  FOpen->setEnabled(!Busy());
  FRecord->setEnabled(!reading);
  FRecord->setText(Recording() ? "Stopp" : "Aufnehmen");
  FSources->setEnabled(!Busy());
  FSave->setEnabled(!Busy() && !FFiles.empty());
  setCursor(reading ? Qt::BusyCursor : Qt::ArrowCursor);
}

// --- Opening ------------------------------------------------------------------------

void TReadingWindow::ChooseFiles() {
  const QStringList paths = FDialogs->ChooseFiles(this, "Aufnahmen öffnen", RecordingFilter);
  // The question about unsaved files comes after the choice, so backing out of the file dialog
  // asks nothing.
  if (!paths.isEmpty() && MayDiscardFiles()) OpenRecordings(paths);
}

// A call while busy does nothing. Going on would swap FProgress and FStopReading while the running
// reader still holds the old ones, and neither cancelling nor closing would reach it any more.
void TReadingWindow::OpenRecordings(const QStringList& paths) {
  if (Busy() || paths.isEmpty()) return;
  FStatus->setText(paths.size() == 1 ? "Lese " + QDir::toNativeSeparators(paths.first()) + " …"
                                     : QString("Lese %1 Aufnahmen …").arg(paths.size()));
  // Its own flag: a window closed once and shown again reads anew.
  FStopReading = std::make_shared<std::atomic<bool>>(false);
  FProgress = std::make_shared<TReadingProgress>();
  // Zero differs from the first real total, so ShowReadProgress starts its clock when the first
  // file has been decoded and its reading begins.
  FReadTotal = 0;
  FReadProgress->setValue(0);
  FReadText->setText({});
  FCancel->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{FReadProgress, FReadText, FCancel}) w->show();
  FProgressPoll.start();
  // The task gets its own copies of the path list and of both shared pointers. UpdateButtons comes
  // after this line because it asks the watcher whether a reading is running.
  FReading.setFuture(QtConcurrent::run(&ReadRecordings, paths, FStopReading, FProgress));
  UpdateButtons();
}

// "3:10 von 10:00 gelesen, noch etwa 0:12": the file being read.
void TReadingWindow::ShowReadProgress() {
  // The window's timer asks for the progress; the reader sends no signals. The clock starts again
  // when the total changes, so the estimate rests on the current file's speed and leaves its
  // decoding time out.
  const std::int64_t total = FProgress->Total.load();
  if (total != FReadTotal) {
    FReadTotal = total;
    FReadClock.start();
  }
  const double length = FProgress->Seconds.load();
  if (total <= 0) return;
  // The cap keeps the share at 1 or below, so neither the bar nor the remaining time can run past
  // its end.
  const std::int64_t read = std::min(FProgress->Control.Read.load(), total);
  FReadProgress->setValue(static_cast<int>(1000 * read / total));
  const double share = static_cast<double>(read) / static_cast<double>(total);
  // The share of samples is turned into playing time: half of a recording of 10 seconds is shown
  // as 5 seconds read, however many channels it has.
  QString text = QString("%1 von %2 gelesen").arg(Qs(MinSec(static_cast<std::int64_t>(share * length))),
                                                   Qs(MinSec(static_cast<std::int64_t>(length))));
  const double seconds = static_cast<double>(FReadClock.elapsed()) / 1000;
  // The rest is estimated from the speed so far: a quarter read in 10 seconds gives 10 * 0.75 /
  // 0.25 = 30 seconds. Something must have been read, or the division would be by zero, and the
  // first half second is too short for a steady figure.
  if (read > 0 && seconds > 0.5) text += ", noch etwa " + Qs(MinSec(std::llround(seconds * (1 - share) / share)));
  FReadText->setText(text);
}

// The messages are set before Show, which puts them into the status line, and the buttons come
// after it, because saving depends on the files Show has stored. The signal goes out last, when
// the window is in its final state.
void TReadingWindow::ReadingFinished() {
  FProgressPoll.stop();
  for (QWidget* w : std::initializer_list<QWidget*>{FReadProgress, FReadText, FCancel}) w->hide();
  TReadingResult result = FReading.result();
  FMessages = result.Messages;
  Show(std::move(result.Recordings), std::move(result.Files));
  UpdateButtons();
  emit ReadingShown();
}

// Any URL is let in here; the drop sorts out those that are not local files. While busy the drag
// is refused at once, so the pointer already tells the user.
void TReadingWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!Busy() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TReadingWindow::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  if (MayDiscardFiles()) OpenRecordings(paths);
}

// --- Showing what was read -------------------------------------------------------

double TReadingWindow::LongestSeconds() const {
  // At least one second comes back, even with no recording or a rate of zero. ShowWindow clamps
  // between ShortestWindow and this value and so needs it to be the larger of the two.
  double longest = 0;
  for (const TRecording& r : FRecordings)
    if (r.SampleRate > 0) longest = std::max(longest, static_cast<double>(r.Samples) / r.SampleRate);
  return std::max(longest, 1.0);
}

// Both the reading and the recording end here, the recording again and again while it runs. The
// detail is kept as long as the recordings have the same paths in the same order, so a growing
// recording does not wipe out the block being looked at. The sizes are compared first because
// std::equal would otherwise run past the end of a shorter FRecordings.
void TReadingWindow::Show(std::vector<TRecording> recordings, std::vector<TFoundFile> files) {
  // Other recordings: the block shown before is none of theirs.
  if (recordings.size() != FRecordings.size() ||
      !std::equal(recordings.begin(), recordings.end(), FRecordings.begin(),
                  [](const TRecording& a, const TRecording& b) { return a.Path == b.Path; }))
    ClearDetail();
  FRecordings = std::move(recordings);
  FFiles.clear();
  // The files start with no saved path, which is how SaveInto and the questions about unsaved
  // files recognise what is still to be written.
  for (TFoundFile& f : files) FFiles.push_back({std::move(f), {}});
  // FRecordings and FFiles must both be new by now: setting the current row in here calls
  // FillBlockList, which builds its rows from the two together.
  FillFileList();
  FillViews();
  // During a recording PollRecording sets the window itself, to follow the end.
  if (!Recording()) ShowWindow(0, LongestSeconds());
  QStringList lines = FMessages;
  if (Recording()) {
    // No verdict yet while the tape still runs: what was found so far.
    std::size_t blocks = 0;
    for (const TRecording& r : FRecordings) blocks += r.Blocks.size();
    lines << Qs(RecordingSoFarLine(FFiles.size(), blocks));
  } else {
    lines << Qs(FoundLine(FFiles));
  }
  FStatus->setText(lines.join('\n'));
}

void TReadingWindow::FillFileList() {
  // The selection is kept by row number across the rebuild, since clearing deletes the old items.
  // With no selection the index is -1 and becomes the first row; if the new list is shorter, the
  // last row is taken below.
  const int current = std::max(0, FFileList->indexOfTopLevelItem(FFileList->currentItem()));
  FFileList->clear();
  for (const TWrittenFile& w : FFiles) {
    const TFileRow row = FileRow(w);
    auto* item = new QTreeWidgetItem(FFileList);
    int c = 0;
    for (const std::string* text : {&row.Name, &row.Ext, &row.Kind, &row.Timing, &row.Blocks, &row.State, &row.SavedAs})
      item->setText(c++, Qs(*text));
    item->setForeground(5, row.Ok ? StateColor(TBlockState::bsGood).darker(130) : StateColor(TBlockState::bsBad));
  }
  for (int c = 0; c < FFileList->columnCount(); ++c) FFileList->resizeColumnToContents(c);
  if (!FFiles.empty()) FFileList->setCurrentItem(FFileList->topLevelItem(std::min<int>(current, FFileList->topLevelItemCount() - 1)));
  else FillBlockList(-1);
}

int TReadingWindow::FirstBlockOf(const QTreeWidgetItem* row) { return row->data(0, FirstBlockRole).toInt(); }

// A row can stand for a run of blocks, from its first to its last, both included: a row for 4 to 9
// is the one for block 7. Null if no row covers the block.
QTreeWidgetItem* TReadingWindow::BlockRow(int block) const {
  for (int r = 0; r < FBlockList->topLevelItemCount(); ++r) {
    QTreeWidgetItem* row = FBlockList->topLevelItem(r);
    if (row->data(0, FirstBlockRole).toInt() <= block && block <= row->data(0, LastBlockRole).toInt()) return row;
  }
  return nullptr;
}

// Any index outside FFiles, such as -1, empties the list and the content panel. The pointer given
// to the panel leads into FFiles and is good only until Show rebuilds that vector.
void TReadingWindow::FillBlockList(int file) {
  FBlockList->clear();
  const bool shown = file >= 0 && file < static_cast<int>(FFiles.size());
  FContent->ShowFile(shown ? &FFiles[static_cast<std::size_t>(file)].File : nullptr);
  if (!shown) return;
  const TFoundFile& found = FFiles[static_cast<std::size_t>(file)].File;
  for (const TBlockRow& row : BlockRows(found, FRecordings)) {
    auto* item = new QTreeWidgetItem(FBlockList);
    item->setData(0, FirstBlockRole, static_cast<int>(row.First));
    item->setData(0, LastBlockRole, static_cast<int>(row.Last));
    int c = 0;
    for (const std::string* text : {&row.Number, &row.State, &row.Made, &row.Place, &row.Recording, &row.Reason})
      item->setText(c++, Qs(*text));
    // An alpha of 50 out of 255 leaves about a fifth of the colour, so the text on it stays
    // readable.
    QColor tint = StateColor(row.StateKey);
    tint.setAlpha(50);
    for (int k = 0; k < FBlockList->columnCount(); ++k) item->setBackground(k, tint);
    if (row.MadeKey != TBlockMade::bmRead) item->setForeground(2, MadeColor(row.MadeKey));
  }
  for (int c = 0; c < FBlockList->columnCount(); ++c) FBlockList->resizeColumnToContents(c);
}

void TReadingWindow::FillViews() {
  // One strip per channel of each recording.
  while (FViews.size() > FRecordings.size()) {
    // Strips are reused, and just the surplus at the end goes, so view r keeps belonging to
    // recording r. Deleting a widget also takes it out of its layout and ends its connections,
    // including the lambda that holds the view's pointer.
    delete FViews.back();
    delete FViewLabels.back();
    FViews.pop_back();
    FViewLabels.pop_back();
  }
  while (FViews.size() < FRecordings.size()) {
    auto* label = new QLabel(FStrips->parentWidget());
    auto* view = new TWaveformView(FStrips->parentWidget());
    view->setMinimumHeight(110);
    FStrips->addWidget(label);
    FStrips->addWidget(view, 1);
    connect(view, &TWaveformView::MarkClicked, this, [this, view](int mark) { ShowMark(view, mark); });
    connect(view, &TWaveformView::ZoomAsked, this, &TReadingWindow::ZoomBy);
    connect(view, &TWaveformView::ScrollAsked, this, &TReadingWindow::ScrollBy);
    FViews.push_back(view);
    FViewLabels.push_back(label);
  }
  std::vector<TFoundFile> files;
  for (const TWrittenFile& w : FFiles) files.push_back(w.File);
  std::vector<std::vector<TBlockMark>> marks = StripMarks(FRecordings, files);
  if (Recording()) DropStillToCome(marks, files);
  for (std::size_t r = 0; r < FRecordings.size(); ++r) {
    FViewLabels[r]->setText(Qs(RecordingCaption(FRecordings, static_cast<int>(r))));
    // The spans are worked out before the next line, which moves marks[r] away.
    FViews[r]->SetFileSpans(FileSpans(marks[r], files));
    FViews[r]->SetRecording(FRecordings[r], FRecordings[r].Channel, std::move(marks[r]));
    FViews[r]->SetWindow(FStart, FSeconds);
  }
}

// The strips are moved through this method, which keeps them inside the longest recording. The
// width is clamped first because the last possible start depends on it: with 60 seconds in all, a
// call for 10 seconds from 55 shows 50 to 60.
void TReadingWindow::ShowWindow(double start, double seconds) {
  const double longest = LongestSeconds();
  FSeconds = std::clamp(seconds, ShortestWindow, longest);
  FStart = std::clamp(start, 0.0, std::max(0.0, longest - FSeconds));
  for (TWaveformView* view : FViews) view->SetWindow(FStart, FSeconds);
  // The scroll bar counts in milliseconds.
  const QSignalBlocker block(FScroll);
  // The bar's value is the left edge, so its range ends where the last window starts. With 60
  // seconds in all and 10 shown, it runs from 0 to 50000, with a page of 10000 and a step of 1000.
  // Its signals are blocked meanwhile, or ScrollBarMoved would call back in here with a start
  // rounded to milliseconds.
  FScroll->setRange(0, static_cast<int>(std::lround((longest - FSeconds) * 1000)));
  FScroll->setPageStep(static_cast<int>(std::lround(FSeconds * 1000)));
  FScroll->setSingleStep(std::max(1, static_cast<int>(std::lround(FSeconds * 100))));
  FScroll->setValue(static_cast<int>(std::lround(FStart * 1000)));
}

// Keeps the time under the pointer where it is: from start 10 and width 8, with the pointer at 12
// and a factor of 0.5, the window becomes 4 seconds from 12 - 2 * 0.5 = 11, and the pointer is a
// quarter in as before.
void TReadingWindow::ZoomBy(double at, double factor) {
  const double seconds = FSeconds * factor;
  ShowWindow(at - (at - FStart) * factor, seconds);
}

void TReadingWindow::ScrollBy(double seconds) { ShowWindow(FStart + seconds, FSeconds); }

void TReadingWindow::ScrollBarMoved(int value) { ShowWindow(value / 1000.0, FSeconds); }

void TReadingWindow::ShowMark(TWaveformView* view, int mark) {
  // The index refers to the marks of this one view. From here there are two ways: the file's own
  // block goes through ShowBlock, so that the lists follow, and any other copy is put into the
  // detail directly, leaving the lists alone.
  const TBlockMark m = view->Marks().at(static_cast<std::size_t>(mark));
  // A block that went wrong, clicked in a strip, fills the strips.
  if ((m.State == TBlockState::bsBad || m.State == TBlockState::bsDisputed) &&
      (m.Start < FStart || m.End > FStart + FSeconds || FSeconds > 4 * (m.End - m.Start + 2 * BlockMargin)))
    ShowWindow(m.Start - BlockMargin, m.End - m.Start + 2 * BlockMargin);
  // The file's own block (the copy it took, or one no copy holds): as in the list.
  const auto r = static_cast<std::size_t>(std::find(FViews.begin(), FViews.end(), view) - FViews.begin());
  const TFoundFile* file =
      m.File >= 0 && static_cast<std::size_t>(m.File) < FFiles.size() ? &FFiles[static_cast<std::size_t>(m.File)].File : nullptr;
  const QString text = DetailHtml(MarkDetailLines(m, static_cast<int>(r), file, FRecordings));
  if (file && m.TakenFrom < 0 && m.State != TBlockState::bsDisputed && m.Made != TBlockMade::bmVoted) {
    ShowBlock(m.File, m.Block);
    FDetailText->setText(text);  // with the place a missing block belongs
    return;
  }
  // A copy the file did not take, or a voted or disputed block on another copy's strip:
  // what became of this copy, at its own place.
  FDetailText->setText(text);
  // The zoom buttons centre on this span, so it is set for a copy the file did not take as well.
  FSelectedStart = m.Start;
  FSelectedEnd = m.End;
  // A negative FaultAt means that there is no place to point at. The detail then starts around the
  // copy's beginning, and the cursor gets the negative value, as in ClearDetail.
  const double at = m.FaultAt >= 0 ? m.FaultAt : m.Start;
  ShowWaves(static_cast<int>(r), CopyAt(FRecordings[r], m.Start));
  FDetail->SetRecording(FRecordings[r], FRecordings[r].Channel, view->Marks());
  // A fault at 12.00 s is shown from 11.97 to 12.05 s.
  FDetail->SetWindow(at - DetailBefore, DetailBefore + DetailAfter);
  FDetail->SetCursor(m.FaultAt);
}

// The detail and one strip get the copy's waves, and the other strips are emptied, so the waves of
// an earlier choice do not linger. A recording of -1 matches no strip, and a null copy clears them
// all; ClearDetail uses both.
void TReadingWindow::ShowWaves(int recording, const TReadBlock* copy) {
  const TBlockWaves waves = copy ? BlockWaves(*copy, copy->Start, copy->End + 1) : TBlockWaves{};
  FDetail->SetWaves(waves);
  for (std::size_t r = 0; r < FViews.size(); ++r)
    FViews[r]->SetWaves(static_cast<int>(r) == recording ? waves : TBlockWaves{});
}

// The -1 in the two selection fields is what the zoom buttons test for "no block chosen".
void TReadingWindow::ClearDetail() {
  ShowWaves(-1, nullptr);
  FSelectedStart = FSelectedEnd = -1;
  FDetailText->setText(DetailHint);
  FDetail->SetRecording(TRecording{}, 0, {});
  FDetail->SetCursor(-1);
}

void TReadingWindow::ShowBlock(int file, int block) {
  if (file < 0 || file >= static_cast<int>(FFiles.size())) return;
  const TFoundFile& f = FFiles[static_cast<std::size_t>(file)].File;
  if (block < 0 || block >= static_cast<int>(f.Blocks.size())) return;
  // Selecting the file refills the block list through the signal, so this must be done before
  // BlockRow looks for the row; otherwise it would search another file's rows.
  if (FFileList->indexOfTopLevelItem(FFileList->currentItem()) != file)
    FFileList->setCurrentItem(FFileList->topLevelItem(file));
  // This can call ShowBlock again through currentItemChanged, with the first block of the row. The
  // inner call finds the row already current and goes no deeper. What follows here then overwrites
  // its detail, which matters when the block asked for is not the first of its row.
  FBlockList->setCurrentItem(BlockRow(block));
  const TFileBlock& b = f.Blocks[static_cast<std::size_t>(block)];
  FDetailText->setText(DetailHtml(BlockDetailLines(f, block, FRecordings)));
  // Without a wave the detail is emptied and the text alone remains. A negative Recording must
  // leave here too, because it is used as an index below.
  if (b.State == TBlockState::bsMissing || b.Recording < 0) {
    ShowWaves(-1, nullptr);
    FDetail->SetRecording(TRecording{}, 0, {});
    FDetail->SetCursor(-1);
    return;
  }
  FSelectedStart = b.Read.Start;
  FSelectedEnd = b.Read.End;
  // A bad block opens at its fault, any other at the start of its data; the cursor below is set
  // for a bad one alone.
  const double at = b.State == TBlockState::bsBad ? FaultPlace(b.Read) : b.Read.DataStart;
  const auto r = static_cast<std::size_t>(b.Recording);
  const TReadBlock* copy = CopyAt(FRecordings[r], b.Read.Start);
  // Where the recording has no copy at that start, the block's own reading supplies the waves.
  ShowWaves(b.Recording, copy ? copy : &b.Read);
  // FViews and FRecordings share their index, which FillViews keeps in step, so the detail can
  // borrow the marks of the strip.
  FDetail->SetRecording(FRecordings[r], b.Read.Channel, FViews[r]->Marks());
  FDetail->SetWindow(at - DetailBefore, DetailBefore + DetailAfter);
  FDetail->SetCursor(b.State == TBlockState::bsBad ? at : -1);
  // The strips follow: the block in the middle, at the zoom chosen.
  if (b.Read.Start < FStart || b.Read.End > FStart + FSeconds)
    ShowWindow((b.Read.Start + b.Read.End) / 2 - FSeconds / 2, FSeconds);
}

// --- Saving -------------------------------------------------------------------------

void TReadingWindow::ChooseFolder() {
  const QString folder = FDialogs->ChooseFolder(this, "Ordner für die Banddateien");
  if (folder.isEmpty()) return;
  const QString summary = SaveInto(folder);
  // A file that could not be written is worth a warning.
  const bool failed = std::any_of(FFiles.begin(), FFiles.end(), [](const TWrittenFile& w) { return !w.Error.empty(); });
  QMessageBox box(failed ? QMessageBox::Warning : QMessageBox::Information, ReadingWindowTitle, summary,
                  QMessageBox::Ok, this);
  box.exec();
}

// Each file is tried by itself, so one failure does not hold back the rest. WriteTapeFile throws
// before Path is assigned, which leaves a file that has never been written marked as unsaved, with
// the reason in Error.
QString TReadingWindow::SaveInto(const QString& folder) {
  int written = 0, failed = 0;
  // The canonical form makes different spellings of a folder, by a link or by "..", compare equal.
  const std::filesystem::path into = std::filesystem::weakly_canonical(folder.toStdString());
  for (TWrittenFile& w : FFiles) {
    // Saved into this folder before: never twice there; another folder gets it too.
    if (!w.Path.empty() && std::filesystem::weakly_canonical(std::filesystem::path(w.Path).parent_path()) == into)
      continue;
    try {
      w.Path = WriteTapeFile(w.File, folder.toStdString());
      w.Error.clear();
      ++written;
    } catch (const Exception& e) {
      w.Error = e.what();
      ++failed;
    }
  }
  // Rebuilt after the loop so that the new paths appear under "Gespeichert als".
  FillFileList();
  QString summary;
  for (const TWrittenFile& w : FFiles)
    summary += (w.Path.empty() ? "nicht geschrieben: " + ErrorBoxText(Qs(PrintableText(w.Error)))
                               : Qs(PrintableText(w.Path))) +
               "\n";
  // The lines above list all the files, including those skipped because they were already in this
  // folder; the two numbers count just this call's work.
  summary += QString("%1 %2 geschrieben").arg(written).arg(written == 1 ? "Datei" : "Dateien");
  if (failed > 0) summary += QString(", %1 nicht geschrieben").arg(failed);
  summary += ".";
  FStatus->setText(summary);
  return summary;
}

// --- Recording ----------------------------------------------------------------------

void TReadingWindow::RefreshSources() {
  // The choice is remembered by the source's name, not by row or label, since a device may have
  // come or gone in between. If it is gone, the first entry stays selected.
  const QString chosen = FSources->currentData().toString();
  FSources->clear();
  try {
    for (const TCaptureSource& s : CaptureSources()) {
      QString text = Qs(s.Description);
      if (s.Monitor) text += " (Mitschnitt einer Ausgabe)";
      if (FSources->count() == 0) text += " – Standard";
      // StartRecording is given the name kept as item data; the label may carry additions and
      // serves for display alone.
      FSources->addItem(text, Qs(s.Name));
      FSources->setItemData(FSources->count() - 1, Qs(s.Name), Qt::ToolTipRole);
    }
  } catch (const Exception& e) {
    // One entry is left in the list even when the sources cannot be asked for, and the reason goes
    // to the status line.
    FSources->addItem("Standardquelle", QString());
    FStatus->setText(Qs(e.what()));
  }
  const int again = FSources->findData(chosen);
  if (again >= 0) FSources->setCurrentIndex(again);
}

void TReadingWindow::ToggleRecording() {
  // Stopping discards nothing and so asks nothing; starting empties the window and therefore asks
  // about unsaved files first.
  if (Recording()) {
    StopRecording();
    return;
  }
  if (!MayDiscardFiles()) return;
  const QString message = StartRecording(FSources->currentData().toString());
  if (!message.isEmpty()) QMessageBox::critical(this, ReadingWindowTitle, message);
}

// Returns the error text, or an empty string when the recording has started; a call while busy
// does nothing and returns an empty string too.
QString TReadingWindow::StartRecording(const QString& source) {
  if (Busy()) return {};
  try {
    // The process number keeps two running programs apart, the counter the recordings of one
    // window: the second one of process 4711 goes to "bandlauf-aufnahme-4711-2.wav".
    const QString wav = QDir(QDir::tempPath())
                            .filePath(QString("bandlauf-aufnahme-%1-%2.wav")
                                          .arg(QApplication::applicationPid())
                                          .arg(FRecordingFiles.size() + 1));
    FRecorder = std::make_unique<TRecordingThread>(source.toStdString(), wav.toStdString());
    // Noted once the recorder exists, so a failed start leaves the number free for the next try.
    // The destructor deletes the files in this list.
    FRecordingFiles << wav;
  } catch (const Exception& e) {
    FStatus->setText(Qs(e.what()));
    return Qs(e.what());
  }
  FMessages.clear();
  FMessages << "Aufnahme von " + Qs(PrintableText(FRecorder->Source())) + " …";
  // FRecorder is already set, so Show takes its branch for a running recording and gives no
  // verdict on the files.
  Show({}, {});
  FStart = 0;
  FSeconds = FollowSeconds;
  FWarning->clear();
  FPoll.start();
  UpdateButtons();
  return {};
}

void TReadingWindow::StopRecording() {
  if (!FRecorder) return;
  FRecorder->Stop();
  // Asked at once so that the end shows without waiting for the timer. If the recorder has not
  // finished yet, the timer goes on and a later poll picks up the end.
  PollRecording();
}

// Works on a snapshot, a local copy whose parts can be moved out. While the recording runs it
// refreshes the level, the time and the strips; on the first snapshot marked as ended it takes the
// recorder down and shows the final result.
void TReadingWindow::PollRecording() {
  if (!FRecorder) return;
  TRecordingSnapshot s = FRecorder->Snapshot();
  const TLevelReading& level = s.Level;
  FLevel->setValue(std::clamp(static_cast<int>(std::lround(level.PeakDbfs)), MeterFloorDbfs, 0));
  FLevelText->setText(Qs(bandlauf::LevelText(level)));
  FWarning->setText(Qs(LevelWarning(level)));
  // The lower limit of 1 keeps a rate of zero from dividing by zero.
  const double seconds = static_cast<double>(s.Recording.Samples) / std::max(1.0, s.Recording.SampleRate);
  FElapsed->setText(Qs(MinSec(static_cast<std::int64_t>(seconds))));
  if (!s.Ended) {
    // Files and blocks as they are found; the strips follow the end of the recording.
    if (s.Recording.Blocks.size() != (FRecordings.empty() ? 0 : FRecordings[0].Blocks.size()) || FRecordings.empty() ||
        seconds - LongestSeconds() > 0.5) {
      // Reached when the number of blocks has changed or more than half a second has been added,
      // so the lists are not rebuilt on every poll. The snapshot's recording is moved away here;
      // its length in seconds was taken before.
      std::vector<TRecording> recordings{std::move(s.Recording)};
      Show(std::move(recordings), std::move(s.Files));
    }
    // After Show, because the window is clamped to the length of the recordings stored there.
    ShowWindow(std::max(0.0, seconds - FSeconds), FSeconds);
    return;
  }
  // Timer and recorder go before Show is called: Recording() is then false, so the files get their
  // verdict and the whole recording is shown. The snapshot holds its own data and does not need
  // the recorder any more.
  FPoll.stop();
  FRecorder.reset();
  // The level's warnings were about the input while it ran.
  FWarning->clear();
  FMessages.clear();
  for (const std::string& m : s.Messages) FMessages << Qs(m);
  Show({std::move(s.Recording)}, std::move(s.Files));
  ShowWindow(0, LongestSeconds());
  UpdateButtons();
  // Sent last, when files, strips and buttons already show the ended recording.
  emit RecordingEnded();
}

// True if the files on display may be replaced. The question is asked only if at least one of them
// has no saved path, so an empty or fully saved list passes silently.
bool TReadingWindow::MayDiscardFiles() {
  const bool unsaved =
      std::any_of(FFiles.begin(), FFiles.end(), [](const TWrittenFile& w) { return w.Path.empty(); });
  return !unsaved || FDialogs->AskYesNo(this, DiscardFilesQuestion);
}

void TReadingWindow::closeEvent(QCloseEvent* event) {
  if (FRecorder) {
    // Waits for the end, unlike StopRecording, so that the poll right after it gets the ended
    // snapshot. The files of this recording are then in FFiles before the question about unsaved
    // files is asked.
    FRecorder->StopAndWait();
    PollRecording();  // ended: its files are shown
  }
  const bool unsaved =
      std::any_of(FFiles.begin(), FFiles.end(), [](const TWrittenFile& w) { return w.Path.empty(); });
  if (unsaved && !FDialogs->AskYesNo(this, UnsavedFilesQuestion)) {
    event->ignore();
    return;
  }
  // A reading still running is of no use once the window is gone.
  FStopReading->store(true);
  // Both flags are needed: this one interrupts the decoder and the reader in the middle of a file,
  // the other makes the result be dropped unmerged. They are set after the question, so a refused
  // close leaves a running reading alone.
  FProgress->Control.Stop = true;
  event->accept();
}

}  // namespace bandlauf
