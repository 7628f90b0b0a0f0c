// "Ausgabe": the live run to the sound device, and its guard.
#include <QPushButton>
#include <QComboBox>

#include "audio/async_player.h"
#include "signal/encoder.h"
#include "signal/output_run.h"
#include "ui/main_window.h"

void TfrmBandlauf::Button2Click() {
  if (FRunning) return;
  // While the run reads the image and holds the player, no second run and no new image.
  FRunning = true;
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
      w->setWindowTitle(WindowCaption);
    }
  } restore{this};
  FRunSamples = TapeSampleCount(TapeImage, TapeTimings[static_cast<std::size_t>(cbWaveArt->currentIndex())]);
  ShowProgress(0);
  RunLive();
}

void TfrmBandlauf::ShowProgress(std::int64_t playedSamples) {
  setWindowTitle(ProgressCaption(playedSamples, FRunSamples));
}

void TfrmBandlauf::RunLive() {
  // Wired to the live sink once it is available.
}
