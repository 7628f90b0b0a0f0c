// SPDX-License-Identifier: MIT
// "Ausgabe": the live run to the sound device, and its guard.
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>

#include "audio/async_player.h"
#include "audio/live_run.h"
#include "signal/encoder.h"
#include "tape/tape_image.h"
#include "ui/main_window.h"

namespace bandlauf {

void TfrmBandlauf::Button2Click() {
  if (FRunning) return;
  // The run reads the image and holds the player and the encoder: no second run, no
  // new image and no WAV file until it has ended. Volume, timing list, "Ende", "Hilfe"
  // and closing stay usable.
  FRunning = true;
  // "Ende" is what the user wants next; a second Enter stops the run.
  Button3->setFocus();
  Button1->setEnabled(false);
  Button2->setEnabled(false);
  Button5->setEnabled(false);
  struct Restore {
    TfrmBandlauf* w;
    ~Restore() {
      w->FRunning = false;
      w->Button1->setEnabled(true);
      w->Button2->setEnabled(true);
      w->Button5->setEnabled(true);
      w->Button2->setFocus();  // so that the next Enter plays again instead of ending
      w->setWindowTitle(WindowCaption);
    }
  } restore{this};
  RunLive();
}

void TfrmBandlauf::ShowProgress(std::int64_t playedSamples) {
  setWindowTitle(ProgressCaption(playedSamples, FRunSamples));
}

void TfrmBandlauf::RunLive() {
  const TTimingId timing = TimingAtPosition(cbWaveArt->currentIndex());
  FRunSamples = TapeSampleCount(Tape.TapeImage, TimingOf(timing));
  ShowProgress(0);
  // Every pump handles the window's events: "Ende" and closing reach the run here.
  // The title shows what the sound server has played.
  TLiveRun run(*Player, Encoder, GlobalCookie, [] { QCoreApplication::processEvents(); },
               [this](std::int64_t played) { ShowProgress(played); });
  // The stream goes when the run ends, however it ends: an open one keeps the sink
  // running (the sound card never suspends) for as long as the window is open. Nothing
  // is lost by it: the next run's Open begins with a fresh connection in any case.
  struct CloseAfter {
    TAsyncPlayer& player;
    ~CloseAfter() { player.Close(); }
  } closeAfter{*Player};
  run.Play(Tape.TapeImage, timing);  // "Ende" or closing may end it early
}

}  // namespace bandlauf
