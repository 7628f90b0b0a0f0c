// SPDX-License-Identifier: MIT
// The block assembler.
#include "decode/block_assembler.h"

#include "decode/block_repair.h"

#include <algorithm>
#include <cmath>

namespace bandlauf {

namespace {

// Half waves of about one length in a row before they count as a sync run; data never
// has more than 8 waves of one kind in a row.
constexpr std::int64_t LockHalves = 32;
constexpr double RunTolerance = 0.2;
// Speed error a sync run may have and still be taken for one of the timings.
constexpr double MaxSpeedError = 0.25;
// Disturbed half waves a sync run may hold close together before it counts as broken.
constexpr int MaxGlitches = 3;
// How fast the sync wave length follows the waves (share of each wave).
constexpr double SyncFollowHalf = 1.0 / 16;
constexpr double SyncFollowData = 1.0 / 16;
constexpr double ShiftFollow = 1.0 / 8;
// The shorter half of a wave is at least this share of it. A deck's band filter moves
// the crossing between waves of different kinds, so the halves may differ a lot.
constexpr double MinHalfShare = 0.27;
// A doubtful wave whose halves are each at least this clearly of another kind, followed
// by a half that makes a wave this clear with its second half, was two halves of two
// waves: under a dropout's sharp edge a crossing was lost, and the pairing slipped.
// With 0.3, noise at 20 dB on a wave drawn towards a boundary passed for a slip now and
// then (7 blocks of 6000 on the repair bench's tapes lost); under a dropout's fall the
// halves are a 0-bit's and a 1-bit's, each about 0.5 from the boundary.
constexpr float SlipHalfMargin = 0.4f;
// Halves of two neighbouring kinds, each that clearly its own, differ at least by this
// factor: every timing's kinds lie 0.6 or more apart on a logarithmic scale, and each
// half is 0.4 of half that from the boundary between them (e^0.24 = 1.27).
constexpr float SlipHalfRatio = 1.25f;
// 1-bit waves in a row that can only be the next sync run (a byte has at most 8).
constexpr int CutOneRun = 24;
constexpr int CutInvalidRun = 4;
// Sync half waves in a row that only a sync run has (a byte holds at most 16 in a row).
constexpr int StreakHalves = 24;
// A block whose separator a glitch took is still read: its bytes begin where the
// separator would have ended, when the run broke off at most this many sync waves
// before the sync run is given up, and at most MaxSinceRun half waves ago.
constexpr double RescueWithinSyncWaves = 12;
constexpr std::size_t MaxSinceRun = 64;
// What must follow for that: half waves of 0 bits or separators, and none of no kind
// (noise, a dropout, the sync run going on give those).
constexpr int RescueBitHalves = 1;
constexpr int RescueInvalidHalves = 0;
// A block so read that breaks off within this many bytes was the sync run going on
// after a glitch, not a block: it is not handed over.
constexpr int RescuedMinBytes = 8;

}  // namespace

TBlockAssembler::TBlockAssembler(double sampleRate, int channel)
    : FRate(sampleRate), FChannel(channel), FZ9001(TimingOf(TTimingId::tiZ9001)), FTurbo(TimingOf(TTimingId::tiTurbo)) {}

void TBlockAssembler::Feed(const THalfWave& half, std::vector<TReadBlock>& out) {
  switch (FState) {
    case TState::Search: FeedSearch(half); break;
    case TState::Sync: FeedSync(half, out); break;
    case TState::Data: FeedData(half, out); break;
  }
}

void TBlockAssembler::Finish(std::vector<TReadBlock>& out) {
  FCutAtEnd = FState == TState::Data || (FState == TState::Sync && FSyncHalves >= LockHalves);
  if (FState == TState::Data) TakeHeld(out);
  if (FState == TState::Data) EndBlock(true, out);
  StartSearch();
}

void TBlockAssembler::StartSearch() {
  FState = TState::Search;
  FRunHalves = 0;
  FSearchPrev = 0;
}

void TBlockAssembler::StartSync(double start, std::int64_t halves, double first, double second) {
  FState = TState::Sync;
  FSyncStart = start;
  FSyncHalves = halves;
  FGlitches = 0;
  FSinceGlitch = 0;
  FPendingSep = false;
  FSyncPrev = 0;
  FSlot = 0;
  FStreak = 0;
  FRunEnd = 0;
  FSinceRun.clear();
  if (first > 0 && second > 0) {
    // The split of the last wave, at the length the run has.
    FHalf[0] = FSync * first / (first + second);
    FHalf[1] = FSync - FHalf[0];
  } else {
    FHalf[0] = FHalf[1] = 0;
  }
}

void TBlockAssembler::FeedSearch(const THalfWave& half) {
  if (half.Gap) {
    FRunHalves = 0;
    FSearchPrev = 0;
    return;
  }
  // Whole waves, each half wave with the one before, are compared: the two halves of a
  // wave may differ a lot (a saturated tape with a bias, a deck's coupling) while the
  // waves stay alike.
  const double before = FSearchPrev;
  FSearchPrev = half.Length;
  if (before <= 0) return;
  const double len = before + half.Length;
  if (FRunHalves > 0 && std::fabs(len - FRunMean) <= RunTolerance * FRunMean) {
    ++FRunHalves;
    FRunMean += (len - FRunMean) / static_cast<double>(std::min<std::int64_t>(FRunHalves, 16));
  } else {
    FRunStart = half.End - len;
    FRunHalves = 2;
    FRunMean = len;
    return;
  }
  if (FRunHalves < LockHalves) return;
  // The run's wave length in seconds tells the timing.
  const double wave = FRunMean / FRate;
  const double z9001 = static_cast<double>(TimingOf(TTimingId::tiZ9001).OneSamples) / SampleRate;
  const double turbo = static_cast<double>(TimingOf(TTimingId::tiTurbo).OneSamples) / SampleRate;
  const double offZ = std::fabs(std::log(wave / z9001));
  const double offT = std::fabs(std::log(wave / turbo));
  if (std::min(offZ, offT) > std::log(1 + MaxSpeedError)) {
    FRunHalves = 0;
    return;
  }
  FTiming = offT < offZ ? TReadTiming::rtTurbo : TReadTiming::rtZ9001;
  FSync = FRunMean;
  StartSync(FRunStart, FRunHalves, before, half.Length);
}

void TBlockAssembler::FeedSync(const THalfWave& half, std::vector<TReadBlock>& out) {
  if (half.Gap) {
    StartSearch();
    return;
  }
  if (FHalf[0] <= 0) {
    // The split is learnt from two half waves that make a sync wave together.
    if (FSyncPrev > 0 && Classifier().KindOnly((FSyncPrev + half.Length) / FSync) == TWaveKind::wkOne) {
      FHalf[0] = FSync * FSyncPrev / (FSyncPrev + half.Length);
      FHalf[1] = FSync - FHalf[0];
      FSlot = 0;
      FSyncHalves += 2;
      FSyncPrev = 0;
      return;
    }
    FSyncPrev = half.Length;
    if (++FGlitches > 2 * MaxGlitches) {
      StartSearch();
      FeedSearch(half);
    }
    return;
  }
  // Each half wave is told against the half of a sync wave it stands for: halves split
  // far from evenly still count as sync, and a separator's halves are longer than either.
  const int slot = FSlot;
  FSlot ^= 1;
  const TWaveKind kind = Classifier().KindOnly(half.Length / FHalf[slot]);
  if (kind == TWaveKind::wkSep) {
    if (FPendingSep) {
      // The separator's two half waves: the pairing of the block's half waves is
      // fixed from here on, whatever the polarity.
      BeginData(half.End, FPendingSepDamaged || half.Damaged, half.End - 2 * half.Length);
      return;
    }
    FPendingSep = true;
    FPendingSepDamaged = half.Damaged;
    FStreak = 0;
    KeepSinceRun(half);
    return;
  }
  if (kind == TWaveKind::wkOne && !FPendingSep) {
    if (++FStreak >= StreakHalves) {
      FRunEnd = half.End;
      FSinceRun.clear();
    } else {
      KeepSinceRun(half);
    }
    ++FSyncHalves;
    FHalf[slot] += (half.Length - FHalf[slot]) * SyncFollowHalf;
    FSync = FHalf[0] + FHalf[1];
    if (++FSinceGlitch >= 2 * LockHalves && FGlitches > 0) {
      --FGlitches;
      FSinceGlitch = 0;
    }
    return;
  }
  FPendingSep = false;
  FSinceGlitch = 0;
  FStreak = 0;
  KeepSinceRun(half);
  if (++FGlitches > MaxGlitches) {
    if (RescueStart(out)) return;
    StartSearch();
    FeedSearch(half);
  }
}

void TBlockAssembler::KeepSinceRun(const THalfWave& half) {
  if (FRunEnd <= 0) return;
  if (FSinceRun.size() >= MaxSinceRun) {
    FRunEnd = 0;  // too long ago: no block starts there
    FSinceRun.clear();
    return;
  }
  FSinceRun.push_back(half);
}

bool TBlockAssembler::RescueStart(std::vector<TReadBlock>& out) {
  // Where the run ended, its separator would have followed; what came after it is the
  // block's bytes, unless the run ended long before.
  if (FRunEnd <= 0 || FSyncHalves < LockHalves || FSinceRun.empty()) return false;
  const double dataStart = FRunEnd + Classifier().Nominal(TWaveKind::wkSep) * FSync;
  if (FSinceRun.back().End - dataStart > RescueWithinSyncWaves * FSync) return false;
  // Only bytes give it up so: half waves of 0 bits and separators, hardly any of no
  // kind (noise, a dropout's long half waves, and the sync run going on give others).
  int bits = 0, invalid = 0;
  for (std::size_t k = 0; k < FSinceRun.size(); ++k) {
    const THalfWave& h = FSinceRun[k];
    if (h.End <= dataStart + MinHalfShare * FHalf[0]) continue;
    const TWaveKind kind = Classifier().KindOnly(2 * h.Length / FSync);
    bits += kind == TWaveKind::wkZero || kind == TWaveKind::wkSep ? 1 : 0;
    invalid += kind == TWaveKind::wkInvalid ? 1 : 0;
  }
  if (bits < RescueBitHalves || invalid > RescueInvalidHalves) return false;
  const std::vector<THalfWave> after = std::move(FSinceRun);
  FSinceRun.clear();
  FRunEnd = 0;
  BeginData(dataStart, false, FRunEnd);
  FRescued = true;
  Doubt(TBlockFault::bfWave, dataStart - Classifier().Nominal(TWaveKind::wkSep) * FSync);
  FFramer.Break();
  // The half waves that end inside the separator's time were the glitch.
  for (const THalfWave& h : after)
    if (h.End > dataStart + MinHalfShare * FHalf[0]) Feed(h, out);
  return true;
}

void TBlockAssembler::BeginData(double dataStart, bool damaged, double damagedAt) {
  FState = TState::Data;
  FBlock = TReadBlock{};
  // A sync run from the recording's first sample: no rounding before it.
  FBlock.Start = std::max(FSyncStart, 0.0) / FRate;
  FBlock.DataStart = dataStart / FRate;
  FBlock.SyncWaves = FSyncHalves / 2;
  FBlock.SyncWave = FSync / FRate;
  FBlock.Timing = FTiming;
  FBlock.Channel = FChannel;
  FBlock.Framed = true;
  FBlock.Quality = 1;
  FFramer.Start(dataStart, {Classifier().Nominal(TWaveKind::wkZero), Classifier().Nominal(TWaveKind::wkSep)});
  if (damaged) {
    Doubt(TBlockFault::bfWave, damagedAt);
    FFramer.Break(true);
  }
  FPendingHalf.reset();
  FHeld.reset();
  FOneRun = 0;
  FInvalidRun = 0;
  FLastEnd = dataStart;
  FRunEnd = 0;
  FSinceRun.clear();
  FRescued = false;
}

void TBlockAssembler::FeedData(const THalfWave& half, std::vector<TReadBlock>& out) {
  if (half.Damaged) {
    // A sample in it was no number: whatever the waves say, the block is in doubt.
    Doubt(TBlockFault::bfWave, half.End - half.Length);
    FFramer.Break(true);
  }
  if (half.Gap) {
    TakeHeld(out);
    EndBlock(true, out);
    StartSearch();
    return;
  }
  FLastEnd = half.End;
  if (!FPendingHalf) {
    FPendingHalf = half;
    return;
  }
  const THalfWave first = *FPendingHalf;
  const double length = static_cast<double>(first.Length) + half.Length;
  if (std::min(first.Length, half.Length) < MinHalfShare * length) {
    // Halves this unlike belong to two waves: the pairing slipped (a crossing lost or
    // added by noise). The earlier half is dropped, and the block is in doubt.
    TakeHeld(out);
    if (FState != TState::Data) return;
    Doubt(TBlockFault::bfWave, first.End - first.Length);
    FFramer.Break();
    FPendingHalf = half;
    return;
  }
  FPendingHalf.reset();
  if (FHeld) {
    // The wave before was doubtful and its halves of two kinds: when its second half
    // makes a clear wave with the half after it, and that half does not with this one,
    // the pairing had slipped (a crossing lost under a dropout's edge), and the wave
    // before's first half is dropped. (A wave drawn towards a boundary, paired right,
    // has a clear wave after it.)
    const THalfWave a = FHeld->first, b = FHeld->second;
    FHeld.reset();
    if (ClearWave(b, first)) {
      Doubt(TBlockFault::bfWave, a.End - a.Length);
      FFramer.Break();
      TakeWave(b, first, out);
      if (FState != TState::Data) return;
      FPendingHalf = half;
      return;
    }
    TakeWave(a, b, out);
    if (FState != TState::Data) return;
  }
  if (UnlikeHalves(first, half)) {
    FHeld = std::make_pair(first, half);
    return;
  }
  TakeWave(first, half, out);
}

void TBlockAssembler::TakeHeld(std::vector<TReadBlock>& out) {
  if (!FHeld) return;
  const std::pair<THalfWave, THalfWave> held = *FHeld;
  FHeld.reset();
  TakeWave(held.first, held.second, out);
}

bool TBlockAssembler::UnlikeHalves(const THalfWave& first, const THalfWave& second) const {
  // Most waves end here, without a division.
  if (std::max(first.Length, second.Length) < SlipHalfRatio * std::min(first.Length, second.Length)) return false;
  if (Classifier().KindOnly(2 * first.Length / FSync) == Classifier().KindOnly(2 * second.Length / FSync)) return false;
  const TWaveClass c = Classifier().KindOfWave((static_cast<double>(first.Length) + second.Length) / FSync);
  if (c.Kind != TWaveKind::wkInvalid && c.Margin >= DoubtfulMargin) return false;
  // Each half clearly of its own kind: a wave drawn towards a boundary has both its
  // halves near it.
  const TWaveClass a = Classifier().KindOfWave(2 * first.Length / FSync), b = Classifier().KindOfWave(2 * second.Length / FSync);
  return a.Kind != TWaveKind::wkInvalid && b.Kind != TWaveKind::wkInvalid && std::min(a.Margin, b.Margin) >= SlipHalfMargin;
}

bool TBlockAssembler::ClearWave(const THalfWave& first, const THalfWave& second) const {
  const double length = static_cast<double>(first.Length) + second.Length;
  if (std::min(first.Length, second.Length) < MinHalfShare * length) return false;
  const TWaveClass c = Classifier().KindOfWave(length / FSync);
  return c.Kind != TWaveKind::wkInvalid && c.Margin >= SlipHalfMargin;
}

void TBlockAssembler::TakeWave(const THalfWave& first, const THalfWave& second, std::vector<TReadBlock>& out) {
  const double length = static_cast<double>(first.Length) + second.Length;
  // A deck's high-pass lets the long separator sag, which moves the crossing after it:
  // the wave after a separator is longer or shorter by about the same time each byte.
  // That shift is learnt from the waves read and taken off.
  const bool afterSep = FFramer.Bits() == 0;
  const double shift = afterSep ? FAfterSepShift : 0;
  const TWaveClass c = Classifier().KindOfWave(length / FSync - shift);
  const double at = first.End - first.Length;
  const bool doubtful = c.Kind == TWaveKind::wkInvalid || c.Margin < DoubtfulMargin;
  if (doubtful) {
    Doubt(TBlockFault::bfWave, at);
  } else {
    FBlock.Quality = std::min(FBlock.Quality, c.Margin);
    if (afterSep) {
      FAfterSepShift += (length / FSync - Classifier().Nominal(c.Kind) - FAfterSepShift) * ShiftFollow;
    } else {
      FSync += (length / Classifier().Nominal(c.Kind) - FSync) * SyncFollowData;
    }
  }
  if (c.Kind == TWaveKind::wkInvalid) {
    FFramer.Break();
    if (++FInvalidRun >= CutInvalidRun) {
      EndBlock(true, out);
      StartSearch();
    }
    return;
  }
  FInvalidRun = 0;
  if (c.Kind == TWaveKind::wkOne) {
    if (FOneRun++ == 0) FOneRunStart = at;
    if (FOneRun >= CutOneRun) {
      // The next block's sync run: this one was cut off.
      EndBlock(true, out);
      StartSync(FOneRunStart, 2 * static_cast<std::int64_t>(FOneRun), first.Length, second.Length);
      return;
    }
  } else {
    FOneRun = 0;
  }
  const bool longer = c.Kind == TWaveKind::wkSep && Classifier().Longer(c.Kind, length / FSync - shift);
  const TFrameStep step = FFramer.Take(c, second.End, FSync, longer);
  if (step.Doubt) Doubt(TBlockFault::bfWave, at, false);
  if (step.BlockDone) {
    EndBlock(false, out);
    StartSync(second.End, 0);
  }
}

void TBlockAssembler::Doubt(TBlockFault fault, double at, bool clearQuality) {
  if (FBlock.FirstFault == TBlockFault::bfNone) {
    FBlock.FirstFault = fault;
    FBlock.FaultAt = std::max(at, 0.0) / FRate;
  }
  FBlock.Framed = false;
  if (clearQuality) FBlock.Quality = 0;
}

void TBlockAssembler::EndBlock(bool cut, std::vector<TReadBlock>& out) {
  if (FState != TState::Data) return;
  // The byte the recording cut off is kept with the bits read.
  const bool lastByte = FFramer.Bytes() == BlockBytesRead - 1;
  if (cut) FFramer.Cut();
  if (FFramer.Bytes() > (FRescued && cut ? RescuedMinBytes : 0)) {
    if (cut) Doubt(TBlockFault::bfCut, FLastEnd);
    FFramer.Fill(FBlock);
    FBlock.SumComputed = BlockSum(std::span(FBlock.Bytes).subspan(TBlockLayout::Data.Offset));
    FBlock.End = FLastEnd / FRate;
    // Only a block read to its end is mended, and only from the evidence of its waves;
    // one cut inside its sum byte (a glitch took the separator after it, and the next
    // sync run ended it) was read to its end but for that byte.
    if ((!cut || (lastByte && FFramer.Bytes() == BlockBytesRead)) && !FBlock.Good()) RepairBySum(FBlock);
    out.push_back(FBlock);
  }
  FState = TState::Search;
}

}  // namespace bandlauf
