// SPDX-License-Identifier: MIT
// The reading window "Bandlauf – Kassette lesen": recordings opened or recorded from the
// sound server, read off the window's thread, merged as `read` merges them, and drawn:
// a strip per recording with every block marked, the files found, the blocks of one,
// and why and where a bad block is bad. "Speichern" writes the files as `read` does.
#pragma once

#include <QFutureWatcher>
#include <QMainWindow>
#include <QStringList>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <memory>
#include <vector>

#include "decode/piece_reading.h"
#include "report/read_report.h"
#include "ui/dialogs.h"
#include "ui/recording_thread.h"
#include "ui/waveform_view.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace bandlauf {

class TContentPanel;
class THelpViewer;

// The window's title.
inline constexpr const char* ReadingWindowTitle = "Bandlauf – Kassette lesen";
// The question before the window closes while files read are not saved.
inline constexpr const char* UnsavedFilesQuestion =
    "Die gelesenen Dateien sind noch nicht gespeichert. Trotzdem schließen?";

// The question before files read and not saved are replaced by new recordings (opened,
// dropped or recorded).
inline constexpr const char* DiscardFilesQuestion =
    "Die gelesenen Dateien sind noch nicht gespeichert. Trotzdem verwerfen?";

// What reading the recordings gave: the recordings with their blocks, the files found
// in them, and a German message for each recording that could not be read (or not to
// its end).
struct TReadingResult {
  std::vector<TRecording> Recordings;
  std::vector<TFoundFile> Files;
  QStringList Messages;
  bool Cancelled = false;  // "Abbrechen": what was read before
};

// How far a reading in the background is, for its progress bar: the samples read of the
// file being read (Control.Read) out of Total (all channels), Seconds long; Control.Stop set
// cancels it ("Abbrechen"), and what was read before is still merged and shown.
struct TReadingProgress {
  TPieceControl Control;
  std::atomic<std::int64_t> Total{0};
  std::atomic<double> Seconds{0};
};

// Reads the recordings at paths and merges what they hold (runs on any thread).
// stop, once set, ends the reading early (the window went): what was read by then.
TReadingResult ReadRecordings(const QStringList& paths, std::shared_ptr<std::atomic<bool>> stop,
                              std::shared_ptr<TReadingProgress> progress = std::make_shared<TReadingProgress>());

class TReadingWindow : public QMainWindow {
  Q_OBJECT
public:
  // dialogs: the questions the window asks (a test answers them in place of a user).
  explicit TReadingWindow(std::shared_ptr<TDialogs> dialogs = std::make_shared<TQtDialogs>(), QWidget* parent = nullptr);
  ~TReadingWindow() override;

  // Reads these recordings in the background in place of those shown (Öffnen, drop,
  // the command line). Ignored while a reading or a recording runs.
  void OpenRecordings(const QStringList& paths);
  // Records from the source (empty: the server's default) until StopRecording. Returns
  // the German message when it cannot start.
  QString StartRecording(const QString& source);
  void StopRecording();
  // Writes every file found into folder, as `read` does (never replacing a file);
  // returns the summary shown.
  QString SaveInto(const QString& folder);
  // Shows recordings (read here or elsewhere) and the files merged from them.
  void Show(std::vector<TRecording> recordings, std::vector<TFoundFile> files);
  // The help collection "Hilfe" opens.
  void SetHelpFile(const QString& collection);

  // For the tests: the state and the controls of the window.
  bool Busy() const;
  bool Recording() const;
  const std::vector<TRecording>& Recordings() const { return FRecordings; }
  const std::vector<TWrittenFile>& Files() const { return FFiles; }
  QTreeWidget* FileList() const { return FFileList; }
  QTreeWidget* BlockList() const { return FBlockList; }
  TContentPanel* ContentPanel() const { return FContent; }
  const std::vector<TWaveformView*>& Views() const { return FViews; }
  const std::vector<QLabel*>& ViewLabels() const { return FViewLabels; }
  TWaveformView* DetailView() const { return FDetail; }
  QLabel* DetailText() const { return FDetailText; }
  QLabel* StatusText() const { return FStatus; }
  QProgressBar* ReadProgress() const { return FReadProgress; }
  QLabel* ReadProgressText() const { return FReadText; }
  QPushButton* CancelButton() const { return FCancel; }
  QLabel* LevelText() const { return FLevelText; }
  QLabel* ElapsedText() const { return FElapsed; }
  QLabel* WarningText() const { return FWarning; }
  QComboBox* SourceList() const { return FSources; }
  // Zoom to a time window of every strip, and the block detail of a file's block.
  void ShowWindow(double start, double seconds);
  void ShowBlock(int file, int block);
  // Fills the list of sources from the sound server (the default first).
  void RefreshSources();

signals:
  // A reading has been shown (the lists and strips are filled).
  void ReadingShown();
  // The recording has ended and what it found is shown.
  void RecordingEnded();

protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Ends a recording first (what it found is shown), then asks before files read and
  // not saved are lost.
  void closeEvent(QCloseEvent* event) override;
  // Whether files read and not saved may be dropped: none there, or the user says so.
  bool MayDiscardFiles();
  // The block detail back to its hint, no block chosen.
  // The waves of a recording's copy of a block in the detail and in its strip (none:
  // no waves anywhere).
  void ShowWaves(int recording, const TReadBlock* copy);
  void ClearDetail();
  // Once the window manager has framed the window: a frame larger than the screen's
  // usable area is made smaller and moved inside it.
  bool event(QEvent* event) override;

private:
  void BuildWindow();
  void ChooseFiles();
  void ChooseFolder();
  void ToggleRecording();
  void ReadingFinished();
  void ShowReadProgress();
  void PollRecording();
  void FillFileList();
  void FillBlockList(int file);
  // A row of the block list holds one block, or a run of missing ones: the index of its
  // first and last block in the file; and the row that holds a block.
  static constexpr int FirstBlockRole = Qt::UserRole;
  static constexpr int LastBlockRole = Qt::UserRole + 1;
  static int FirstBlockOf(const QTreeWidgetItem* row);
  QTreeWidgetItem* BlockRow(int block) const;
  void FillViews();
  void UpdateButtons();
  void ZoomBy(double at, double factor);
  void ScrollBy(double seconds);
  void ScrollBarMoved(int value);
  void ShowMark(TWaveformView* view, int mark);
  double LongestSeconds() const;

  std::shared_ptr<TDialogs> FDialogs;
  std::vector<TRecording> FRecordings;
  std::vector<TWrittenFile> FFiles;
  QStringList FMessages;
  QFutureWatcher<TReadingResult> FReading;
  // Set when the window goes while a reading runs: the reading ends at its next chunk.
  std::shared_ptr<std::atomic<bool>> FStopReading = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<TRecordingThread> FRecorder;
  QStringList FRecordingFiles;  // the temporary WAV files of the recordings made
  QTimer FPoll;
  // The reading's progress, looked at while it runs.
  std::shared_ptr<TReadingProgress> FProgress = std::make_shared<TReadingProgress>();
  QTimer FProgressPoll;
  QElapsedTimer FReadClock;  // since the file being read began
  std::int64_t FReadTotal = 0;
  QProgressBar* FReadProgress = nullptr;
  QLabel* FReadText = nullptr;
  QPushButton* FCancel = nullptr;
  QString FHelpFile;
  THelpViewer* FHelp = nullptr;
  double FStart = 0, FSeconds = 60;
  // The block whose detail is shown (seconds in its recording), -1 for none: zooming
  // keeps it in view.
  double FSelectedStart = -1, FSelectedEnd = -1;
  bool FPlaced = false;  // moved inside the screen once framed

  QPushButton* FOpen = nullptr;
  QPushButton* FRecord = nullptr;
  QPushButton* FSave = nullptr;
  QPushButton* FHelpButton = nullptr;
  QComboBox* FSources = nullptr;
  QProgressBar* FLevel = nullptr;
  QLabel* FLevelText = nullptr;
  QLabel* FWarning = nullptr;
  QLabel* FElapsed = nullptr;
  QVBoxLayout* FStrips = nullptr;
  std::vector<TWaveformView*> FViews;
  std::vector<QLabel*> FViewLabels;
  QScrollBar* FScroll = nullptr;
  QLabel* FDetailText = nullptr;
  TWaveformView* FDetail = nullptr;
  QTreeWidget* FFileList = nullptr;
  QTreeWidget* FBlockList = nullptr;
  TContentPanel* FContent = nullptr;
  QLabel* FStatus = nullptr;
};

}  // namespace bandlauf
