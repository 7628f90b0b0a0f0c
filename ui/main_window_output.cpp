// "Ausgabe": the live run to the sound device, and its guard.
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>

#include <chrono>

#include "audio/async_player.h"
#include "signal/dropouts.h"
#include "signal/encoder.h"
#include "signal/live_sink.h"
#include "signal/output_run.h"
#include "common/errors.h"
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
  const int timing = cbWaveArt->currentIndex();
  FRunSamples = TapeSampleCount(Tape.TapeImage, TapeTimings[static_cast<std::size_t>(timing)]);
  ShowProgress(0);
  Player->Open(SampleRate, 8, 1);

  // Every pump handles the window's events: "Ende" and closing reach the run here.
  // The title shows what the sound server has played.
  auto pump = [&] {
    QCoreApplication::processEvents();
    ShowProgress(Player->Position());
  };
  TLiveSink<TAsyncPlayer> sink(*Player, GlobalCookie, pump);
  if (!RunOutput(Tape.TapeImage, timing, sink)) return;  // "Ende" or closing ended it
  Player->PlayOut();  // to the last sample

  // The queued signal plays on; the run counts as playing until it has been heard or
  // "Ende" or a close request stops it.
  const std::uint16_t last = GlobalCookie;
  while (GlobalCookie == last && Player->Mode() == TAsyncplayerMode::asPlaying) {
    pump();
    Player->WaitForDone(TLiveSink<TAsyncPlayer>::WaitSlice);
  }
  if (GlobalCookie != last) return;
  // A sound server that went away or hung while the queue played out is reported too.
  Player->CheckDevice();
  // A signal with gaps is reported after it has played.
  if (const TDropouts dropouts = Player->Dropouts(); dropouts.Count > 0)
    throw Exception(DropoutMessage(Tape.TapeImage, TapeTimings[static_cast<std::size_t>(timing)], dropouts.Count,
                                   dropouts.FirstAt));
}

}  // namespace bandlauf
