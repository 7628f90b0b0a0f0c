// SPDX-License-Identifier: MIT
// The live run shared by the window and the CLI.
#include "audio/live_run.h"

#include <utility>

#include "common/errors.h"
#include "signal/dropouts.h"
#include "signal/output_run.h"

namespace bandlauf {

TLiveRun::TLiveRun(TAsyncPlayer& player, TEncoder& encoder, std::uint16_t& cookie, TPump pump, TProgress progress)
    : FPlayer(player), FEncoder(encoder), FCookie(cookie), FPump(std::move(pump)), FProgress(std::move(progress)) {}

void TLiveRun::PumpOnce() {
  if (FPump) FPump();
  if (FProgress) FProgress(FPlayer.Position());
}

bool TLiveRun::Play(const TKCBinaryFile& image, TTimingId timing) {
  FPlayer.Open(SampleRate, 8, 1);
  TLiveSink<TAsyncPlayer> sink(FPlayer, FCookie, [this] { PumpOnce(); });
  if (!RunOutput(FEncoder, image, timing, sink)) return false;  // stopped
  FPlayer.PlayOut();  // to the last sample

  // The queued signal plays on; the run counts as playing until it has been heard or
  // a stop request ends it.
  const std::uint16_t last = FCookie;
  while (FCookie == last && FPlayer.Mode() == TAsyncplayerMode::asPlaying) {
    PumpOnce();
    if (FCookie != last) break;
    FPlayer.WaitForDone(PlayOutSlice);
  }
  if (FCookie != last) return false;
  // A sound server that went away or hung while the queue played out is reported too.
  FPlayer.CheckDevice();
  const TDropouts dropouts = FPlayer.Dropouts();
  if (Finished) Finished();
  // A signal with gaps is reported after it has played.
  if (dropouts.Count > 0)
    throw Exception(DropoutMessage(image, TimingOf(timing), dropouts.Count,
                                   dropouts.FirstAt));
  return true;
}

}  // namespace bandlauf
