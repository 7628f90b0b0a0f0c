// SPDX-License-Identifier: MIT
// The waves of a block placed in time, from what its reading kept.
#include "report/block_waves.h"

#include <algorithm>
#include <cmath>

#include "common/format.h"
#include "decode/block_repair.h"
#include "tape/timings.h"

namespace bandlauf {

namespace {

// A block read to its end whose last wave ends within this share of where the wave
// lengths at its sync speed put it is stretched to end there (wow and a drifting speed);
// beyond it (waves lost or added) the sync speed alone places its waves.
constexpr double StretchWithin = 0.05;
// Sync waves drawn before a block at most: the rest of a lead-in is far out of any view
// that shows single waves.
constexpr int SyncWavesDrawn = 400;

struct TWaveSeconds {
  double Sync, Sep, Zero, One;
};

TWaveSeconds NominalSeconds(TReadTiming timing) {
  const TTapeTiming& t = TimingOf(timing == TReadTiming::rtTurbo ? TTimingId::tiTurbo : TTimingId::tiZ9001);
  const double rate = SampleRate;
  return {t.OneSamples / rate, t.SepSamples / rate, t.ZeroSamples / rate, t.OneSamples / rate};
}

// Whether bit `bit` of byte i is known: read as a wave, or kept of a byte that lost its
// framing.
bool BitKnown(const TReadBlock& b, int i, int bit) {
  return b.WaveSure[static_cast<std::size_t>(i * WavesPerByte + bit)] != 0 ||
         (b.KnownBits[static_cast<std::size_t>(i)] >> bit & 1) != 0;
}

}  // namespace

const TViewKey& WaveKeyOf(TWaveTaken taken) { return WaveKeys[static_cast<std::size_t>(taken)]; }

TBlockWaves BlockWaves(const TReadBlock& b, double from, double to) {
  TBlockWaves out;
  const TWaveSeconds n = NominalSeconds(b.Timing);
  // The speed the tape ran at, from the sync waves: seconds per second as written.
  double speed = b.SyncWave > 0 ? b.SyncWave / n.Sync : 1.0;
  double nominal = 0;
  for (int i = 0; i < BlockBytesRead; ++i) {
    const std::uint8_t v = b.ByteRead(i);
    for (int bit = 0; bit < 8; ++bit) nominal += (v >> bit & 1) ? n.One : n.Zero;
    nominal += n.Sep;
  }
  if (b.Framed && b.End > b.DataStart) {
    const double stretched = (b.End - b.DataStart) / nominal;
    if (std::abs(stretched / speed - 1) <= StretchWithin) speed = stretched;
  }
  const auto add = [&](double start, double length, TWaveTaken taken, bool doubtful) {
    const double end = start + length;
    if (end > from && start < to) out.Waves.push_back({start, end, taken, doubtful});
    return end;
  };
  // The sync run and the separator that opens the block.
  const double sep = b.DataStart - n.Sep * speed;
  const double sync = b.SyncWave > 0 ? b.SyncWave : n.Sync * speed;
  const int syncWaves = static_cast<int>(std::min<double>(
      SyncWavesDrawn, std::max(0.0, std::floor((sep - b.Start) / sync + 1e-6))));
  for (int k = syncWaves; k >= 1; --k) add(sep - k * sync, sync, TWaveTaken::wtSync, false);
  add(sep, n.Sep * speed, TWaveTaken::wtSeparator, false);
  // The bytes, as far as the block was read.
  double at = b.DataStart;
  const double readTo = b.Framed ? b.End + n.Sep * speed : std::max(b.End, b.FaultAt);
  for (int i = 0; i < BlockBytesRead && at < readTo; ++i) {
    const std::uint8_t v = b.ByteRead(i);
    const double byteStart = at;
    bool allKnown = true, doubtful = false;
    for (int w = 0; w < WavesPerByte; ++w) {
      const bool separator = w == SeparatorWave;
      const float margin = b.WaveMargin(i, w);
      const bool known = separator ? margin >= 0 : BitKnown(b, i, w);
      allKnown = allKnown && (separator || known);
      const bool one = !separator && (v >> w & 1);
      const TWaveTaken taken =
          !known ? TWaveTaken::wtUnread : separator ? TWaveTaken::wtSeparator : one ? TWaveTaken::wtOne : TWaveTaken::wtZero;
      // A bit kept of a lost byte was read, but its wave had no framing to stand in.
      const bool unsure = known && (margin < 0 || margin < DoubtfulMargin);
      doubtful = doubtful || !known || unsure;
      at = add(at, (separator ? n.Sep : one ? n.One : n.Zero) * speed, taken, unsure);
    }
    if (at > from && byteStart < to)
      out.Bytes.push_back({byteStart, at, i, allKnown ? Hex2(v) : std::string("??"), doubtful});
  }
  return out;
}

nlohmann::ordered_json BlockWavesJson(const TBlockWaves& waves) {
  const auto micro = [](double s) { return std::round(s * 1e6) / 1e6; };
  nlohmann::ordered_json w = nlohmann::ordered_json::array(), b = nlohmann::ordered_json::array();
  for (const TWaveMark& m : waves.Waves)
    w.push_back({{"start", micro(m.Start)}, {"end", micro(m.End)}, {"taken", WaveKeyOf(m.Taken).Key}, {"doubtful", m.Doubtful}});
  for (const TByteMark& m : waves.Bytes)
    b.push_back({{"start", micro(m.Start)}, {"end", micro(m.End)}, {"index", m.Index}, {"text", m.Text}, {"doubtful", m.Doubtful}});
  return {{"waves", w}, {"bytes", b}};
}

}  // namespace bandlauf
