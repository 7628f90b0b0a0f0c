// SPDX-License-Identifier: MIT
// One channel of a recording held in memory, read in overlapping pieces that can run at
// once, and joined into exactly what one reader over all of it gives. Every step is a
// plain task over the samples; whoever runs them picks the threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "decode/read_block.h"
#include "decode/reading_stages.h"
#include "decode/wave_overview.h"

namespace bandlauf {

// How the pieces overlap, in seconds. The half waves are found per piece (the first
// stage, TWaveFinder): a piece's finder starts afresh WarmUpSeconds before its piece,
// and the finder of the piece before reads on JoinSeconds into it; at the first end of
// a slice there where both finders are in the same state (the band filter comes to the
// very bits of one pass within 2.4 s, its hum measure included, and the
// detectors' levels settle within milliseconds of signal), the later one takes over, so
// that the half waves are exactly those of one pass. Where they never come to the same
// state (digital silence over the whole overlap, or a hum share that stays within the
// hysteresis), the earlier finder reads on to the next piece: slower, never different.
// The blocks are then made of the joined half waves, each path on its own
// (TPathAssembly: what an assembler learns lasts as long as the recording), and the
// paths' copies chosen among slice by slice, as one reader does. A piece's finder comes
// to one pass's state at most 1.4 s into its piece; the rest of JoinSeconds is room.
inline constexpr double WarmUpSeconds = 1;
inline constexpr double JoinSeconds = 2;
// No piece is shorter than this: the overlap would cost more than the piece saves.
inline constexpr double MinPieceSeconds = 15;
// Pieces per thread: the pieces run one after the other as their samples arrive (a
// file still decoded), and the last ones are short so that they end soon after it.
inline constexpr std::size_t PiecesPerThread = 4;
// No piece is longer than this: the pieces read and not yet joined are what is held
// (their half waves, about 0.3 MB a second of piece), so a long recording is cut into
// more pieces, and what is held stays the same at any length.
inline constexpr double MaxPieceSeconds = 30;

// Where a channel of count samples is cut: the first sample of each piece, a multiple of
// ReadSlice (Bounds.front() is 0, Bounds.back() is count).
struct TPiecePlan {
  double Rate = 0;
  int Channel = 0;
  std::int64_t Count = 0;
  std::vector<std::int64_t> Bounds;

  std::size_t Pieces() const { return Bounds.size() - 1; }
};

// pieces pieces, more where they would be longer than MaxPieceSeconds, fewer where they
// would be shorter than MinPieceSeconds (one reads as a single reader does).
TPiecePlan PlanPieces(double rate, int channel, std::int64_t count, std::size_t pieces);
// Where the finder of each piece starts (WarmUpSeconds before it, at the end of a slice).
std::vector<std::int64_t> PieceStarts(const TPiecePlan& plan);

// Shared by the tasks of one reading: how many samples of the pieces were read (for a
// progress display), and a request to stop (what was read by then is kept).
struct TPieceControl {
  std::atomic<std::int64_t> Read{0};
  std::atomic<bool> Stop{false};
  // Where the samples are still arriving (decoded while they are read): called before
  // the samples up to the given count are read, returns once they are there.
  std::function<void(std::int64_t count)> AwaitSamples;
  // Where the samples may be let go as the reading goes on: called with a channel and
  // the count of its first samples that are read no more (by no piece still to be read,
  // nor by the piece that reads on to a join); once for every channel at its end.
  std::function<void(int channel, std::int64_t before)> ReleaseSamples;
};

// How far the samples may arrive ahead of the first one a channel still reads (where the
// decoding is held back by what ReleaseSamples let go), in seconds. Never less than what
// the reading needs to go on, so that it never waits for samples held back: the pieces
// are added and run in order (piece by piece, every channel's), so the earliest piece
// not yet taken in of every channel is running (or read); it reads to at most
// MaxPieceSeconds + JoinSeconds past its own beginning plus a slice, the piece that reads
// on to a join (or to the end) reads at most to the next piece's join points or the end
// of the recording, and what was let go is at least the beginning of the piece before
// (a piece taken in reads on to the beginning of the next one): two pieces and a join
// past it at most, all within three pieces.
inline constexpr double SamplesAheadSeconds = 3 * MaxPieceSeconds;

// The half waves one piece's finder found, slice by slice, its states where a join may
// be made, and the overview of its own piece. Its finder stays, to read on where the
// next piece cannot take over.
struct TPieceRead {
  std::unique_ptr<TWaveFinder> Finder;
  std::int64_t FirstSlice = 0;  // the slice its first sample falls in
  // Per path, the half waves, and after each slice how many there were up to its end.
  std::vector<THalfWave> Halves[ReadingPaths];
  std::vector<std::size_t> SliceEnds[ReadingPaths];
  std::vector<std::pair<std::int64_t, TWaveFinder>> States;  // at these ends of slices
  std::vector<float> OverviewMin, OverviewMax;
  bool Stopped = false;
};

// Reads piece `piece` of plan; samples: the whole channel (plan.Count of them).
TPieceRead ReadPiece(const TPiecePlan& plan, std::size_t piece, const float* samples,
                     TPieceControl* control = nullptr);

// The channel as one reader gives it: the blocks in order, the overview, whether the
// recording ended inside a block.
struct TJoinedChannel {
  std::vector<TReadBlock> Blocks;
  TWaveOverview Overview;
  bool CutAtEnd = false;
  bool Stopped = false;   // a stop cut the reading short: the blocks are those read before
  std::size_t Joins = 0;  // pieces that took over (the others were read on by the one before)
  std::int64_t Samples = 0;  // read: all of them, unless a stop came first
};

// Joins the pieces of one channel as they are read: the half waves where the finders
// agree (reading on where a join cannot be made), the blocks of each path made of the
// joined half waves (TPathAssembly: what an assembler learns lasts as long as the
// recording), and the paths' copies chosen among slice by slice, as one reader does.
// Each piece is taken in as soon as it and every piece before it were read, and freed
// once the paths and the choice are past it: what is held is the pieces in flight, not
// the recording.
class TChannelJoiner {
public:
  // samples: the whole channel (plan.Count of them).
  TChannelJoiner(const TPiecePlan& plan, const float* samples, TPieceControl* control = nullptr);
  ~TChannelJoiner();
  TChannelJoiner(const TChannelJoiner&) = delete;
  TChannelJoiner& operator=(const TChannelJoiner&) = delete;

  // Piece `piece` was read (ReadPiece, or one marked Stopped that was never read); in any
  // order, from any thread. The thread that gives the piece the pieces before it waited
  // for joins them meanwhile.
  void Add(std::size_t piece, TPieceRead read);
  // Once every piece was added: the channel.
  TJoinedChannel Take();
  // Pieces held now (read, not yet past); not while pieces are added.
  std::size_t Held() const;

private:
  void TakeIn(std::size_t m);
  void Feed(std::int64_t past);
  void End();
  void Release();

  TPiecePlan FPlan;
  const float* FSamples;
  TPieceControl* FControl;
  std::vector<TPieceRead> FPieces;
  // Which pieces were added, and whether a thread takes pieces in now (the only one that
  // touches the pieces up to FNext and what is made of them).
  std::unique_ptr<std::atomic<bool>[]> FReady;
  std::atomic<bool> FAdvancing{false};
  std::atomic<std::size_t> FNext{0};  // the next piece to take in
  std::size_t FCurrent = 0;    // the piece whose half waves are taken now
  std::int64_t FJoinedAt = 0;  // since this sample
  std::int64_t FFed = 0;       // slices given to the paths and the choice
  std::vector<std::int64_t> FStarts;  // of each piece's finder
  std::int64_t FReleased = 0;  // samples let go
  std::vector<TPathAssembly> FPaths;
  TCopyChooser FChooser;
  TJoinedChannel FJoined;
};

// Hands a task to the run that the task handing it belongs to.
using TAddTask = std::function<void(std::function<void()> task)>;
// Runs every task, in any order and as many at once as it likes, and returns when all
// are done, the tasks they add included (a task may add tasks through the function it is
// given, and they may start before it ends); a task's exception comes out of it. Running
// them one after the other in the order given and added is right.
using TTask = std::function<void(const TAddTask& add)>;
using TRunTasks = std::function<void(std::vector<TTask>& tasks)>;

// Every channel (all of count samples, at rate) read in pieces: one task adds the task
// of every piece at once, piece by piece, every channel's in turn; each piece waits for
// its samples as it reads them and goes to its channel's TChannelJoiner.
std::vector<TJoinedChannel> ReadChannelsInPieces(double rate, const std::vector<const float*>& channels,
                                                 std::int64_t count, std::size_t pieces, const TRunTasks& run,
                                                 TPieceControl* control = nullptr);

}  // namespace bandlauf
