// SPDX-License-Identifier: MIT
// The main window: open a tape image, show and edit its header, save it as a tape
// file, a data-only file or a WAV file, play it live, stop, help, end.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>

#include "signal/encoder.h"
#include "tape/tape_image.h"
#include "ui/dialogs.h"
#include "ui/help_viewer.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace bandlauf {

class TAsyncPlayer;
class TEdit;
class TUpDown;
class TWaveOutDevice;

// The window's caption when no live run plays.
inline constexpr const char* WindowCaption = "BANDLAUF 0.6";

// The caption during a live run: "BANDLAUF 0.6 – m:ss / m:ss", the signal played so far
// (rounded down) and the whole signal (rounded up), both in samples at 22050 per second.
QString ProgressCaption(std::int64_t playedSamples, std::int64_t totalSamples);

// Everything from the last full stop of the name part on, the stop included; empty
// when the name part has no full stop.
QString ExtractFileExt(const QString& fileName);
// The name with its extension replaced by ext (which may be empty); the folder stays.
QString ChangeFileExt(const QString& fileName, const QString& ext);

class TfrmBandlauf : public QWidget {
  Q_OBJECT
public:
  // The player plays on device; the window talks to the user through dialogs.
  TfrmBandlauf(std::shared_ptr<TWaveOutDevice> device, std::shared_ptr<TDialogs> dialogs,
               QWidget* parent = nullptr);
  ~TfrmBandlauf() override;

  // The controls, each named after itself (objectName).
  QPushButton* Button3;  // "Ende"
  QPushButton* Button4;  // "Hilfe"
  QGroupBox* GroupBox1;  // output
  QLabel* Label1;
  QLabel* Label4;
  QPushButton* Button2;  // "Ausgabe"
  TEdit* edVolume;
  TUpDown* UpDown1;
  QComboBox* cbWaveArt;
  QGroupBox* GroupBox2;  // loading and header
  QPushButton* Button1;  // "Öffnen"
  TFileDialog OpenDialog1;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label8;
  TEdit* AADR;
  TEdit* EADR;
  TEdit* SADR;
  TEdit* edFirstBlock;
  QLabel* lbType;
  TUpDown* UpDown2;
  QLabel* Label10;
  TEdit* edFilename;
  QLabel* Label11;
  QPushButton* Button5;  // "Speichern"
  TFileDialog SaveDialog1;

  // The handlers. They raise Exception; the controls reach them through Handle, which
  // shows what they raise in an error box.
  void Button3Click();
  void FormCreate();
  void Button1Click();
  void Button2Click();
  void Button5Click();
  bool FormCloseQuery();
  void AADRChange();
  void SADRChange();
  void UpDown1Exit();
  void edFilenameChange();
  void Button4Click();

  // Runs a handler; an error it raises is shown in an error box and the window goes on.
  void Handle(void (TfrmBandlauf::*handler)());

  // Where "Hilfe" looks for the help collection.
  void SetHelpFile(const QString& collectionFile) { Help.SetHelpFile(collectionFile); }
  THelpViewer& HelpViewer() { return Help; }

  TAsyncPlayer& AudioPlayer() { return *Player; }
  // The encoder of the window's runs and WAV files; its level is the volume control's.
  TEncoder& SignalEncoder() { return Encoder; }
  std::uint16_t Cookie() const { return GlobalCookie; }
  // True while a live run is in progress.
  bool Running() const { return FRunning; }
  // The tape the window shows, edits, saves and plays.
  const TTape& LoadedTape() const { return Tape; }

protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void CreateControls();
  // Loads OpenDialog1.FileName and shows its header; a failed load leaves all as it was.
  void OpenFile();
  void OpenDroppedFile();
  void WriteWAVFile(const QString& fileName);
  // The live run itself, between the guard's setup and its teardown.
  void RunLive();
  void ShowProgress(std::int64_t playedSamples);

  std::uint16_t GlobalCookie = 0;
  // The window's one tape; empty until a load succeeds, and a failed load leaves it
  // as it was.
  TTape Tape;
  std::unique_ptr<TAsyncPlayer> Player;
  TEncoder Encoder;

  std::shared_ptr<TWaveOutDevice> FDevice;
  std::shared_ptr<TDialogs> FDialogs;
  THelpViewer Help;
  bool FRunning = false;
  QString FDroppedFile;
  std::int64_t FRunSamples = 0;
};

}  // namespace bandlauf
