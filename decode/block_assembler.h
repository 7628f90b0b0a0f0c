// SPDX-License-Identifier: MIT
// Turns half waves into blocks: finds a run of sync waves, takes its separator, pairs
// the half waves after it into waves and the waves into bytes, and the bytes into a
// block with its evidence.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "decode/byte_framer.h"
#include "decode/half_waves.h"
#include "decode/read_block.h"
#include "decode/wave_classes.h"

namespace bandlauf {

class TBlockAssembler {
public:
  TBlockAssembler(double sampleRate, int channel);

  // Takes the next half wave (or gap); a block it completes is appended to out.
  void Feed(const THalfWave& half, std::vector<TReadBlock>& out);
  // The end of the recording: a block in progress is appended as read so far.
  void Finish(std::vector<TReadBlock>& out);
  // After Finish: the recording ended inside a block or inside the sync run of a next
  // one, so that more of the tape followed than was recorded.
  bool CutAtEnd() const { return FCutAtEnd; }

private:
  enum class TState { Search, Sync, Data };

  void FeedSearch(const THalfWave& half);
  void FeedSync(const THalfWave& half, std::vector<TReadBlock>& out);
  void FeedData(const THalfWave& half, std::vector<TReadBlock>& out);
  void TakeWave(const THalfWave& first, const THalfWave& second, std::vector<TReadBlock>& out);
  // first, second: the last two half waves, whose lengths tell how a sync wave splits
  // between its halves (0: not known, to be learnt from the next two).
  void StartSync(double start, std::int64_t halves, double first = 0, double second = 0);
  void StartSearch();
  // The block's bytes begin at the sample position dataStart; damaged: its separator
  // held a sample that was no number (at damagedAt).
  void BeginData(double dataStart, bool damaged, double damagedAt);
  // A locked sync run broke off and no separator followed (a click or a burst took
  // it): the block is read from where its separator would have ended. Returns whether
  // it was.
  bool RescueStart(std::vector<TReadBlock>& out);
  void KeepSinceRun(const THalfWave& half);
  // Hands the block in progress over; cut: the recording did not give all of it.
  void EndBlock(bool cut, std::vector<TReadBlock>& out);
  // The block in progress is in doubt from the sample position at on (seconds are
  // taken from it); its first doubt is kept as its fault. clearQuality: its waves are
  // no evidence any more.
  void Doubt(TBlockFault fault, double at, bool clearQuality = true);
  const TWaveClassifier& Classifier() const { return FTiming == TReadTiming::rtTurbo ? FTurbo : FZ9001; }

  double FRate;
  int FChannel;
  TWaveClassifier FZ9001, FTurbo;
  TState FState = TState::Search;
  TReadTiming FTiming = TReadTiming::rtZ9001;
  double FSync = 0;  // the current sync wave length in samples
  // How much longer than its kind the wave after a separator is, in sync waves.
  double FAfterSepShift = 0;

  // Search: a run of whole waves of about the same length, FRunMean their length.
  double FRunStart = 0, FRunMean = 0;
  double FSearchPrev = 0;  // the half wave before, 0 when there is none
  std::int64_t FRunHalves = 0;

  // Sync: the run being counted.
  double FSyncStart = 0;
  std::int64_t FSyncHalves = 0;
  int FGlitches = 0;
  std::int64_t FSinceGlitch = 0;
  bool FPendingSep = false;
  bool FPendingSepDamaged = false;  // the separator's first half wave was damaged
  // The two halves of a sync wave, each as long as it is on this tape (a saturated
  // tape with a bias splits the waves 35 : 65 and worse), in samples; 0 while not known.
  // The next half wave is the one of FHalf[FSlot].
  double FHalf[2] = {0, 0};
  int FSlot = 0;
  double FSyncPrev = 0;  // while the split is not known: the half wave before, or 0
  // Sync half waves in a row; where the last long row of them ended (0: none), and the
  // half waves since.
  int FStreak = 0;
  double FRunEnd = 0;
  std::vector<THalfWave> FSinceRun;
  bool FRescued = false;  // the block in progress was begun where its separator was missed

  // Data: the block being read.
  TReadBlock FBlock;
  std::optional<THalfWave> FPendingHalf;
  TByteFramer FFramer;
  int FOneRun = 0;  // 1-bit waves in a row: a sync run means the block was cut off
  double FOneRunStart = 0;
  int FInvalidRun = 0;
  double FLastEnd = 0;  // where the last half wave of the block so far ends, in samples

  bool FCutAtEnd = false;
};

}  // namespace bandlauf
