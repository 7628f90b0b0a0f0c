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
#include <optional>
#include <vector>

#include "common/bytes.h"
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
// Where the finder of piece `piece` stops (JoinSeconds into the next piece, or the end):
// ReadPiece reads the samples from its start to here, and no others.
std::int64_t PieceEnd(const TPiecePlan& plan, std::size_t piece);

// The samples [from, to) of a channel (from before to, within the channel), valid until
// the next call: the whole channel in memory, or a window of it where a reader holds only
// what it reads.
using TSamplesAt = std::function<const float*(std::int64_t from, std::int64_t to)>;
// All samples of a channel in memory.
TSamplesAt SamplesIn(const float* channel);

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
  // Where a piece cannot take over from the one before (in long digital silence), stop
  // there (and set Stop) instead of reading on through the pieces after it: for a caller
  // that then reads the recording whole, rather than reading on piece by piece.
  bool StopWhereNotJoined = false;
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

// Reads piece `piece` of plan, taking its samples from samples.
TPieceRead ReadPiece(const TPiecePlan& plan, std::size_t piece, const TSamplesAt& samples,
                     TPieceControl* control = nullptr);

// A piece read as bytes, for another copy of the same program to join (the web page's
// workers); the finder goes with it, and the half waves of every path or of one (path),
// the overview only with every path. GetPieceRead raises Exception(incomplete) for bytes
// that end too soon, and for a piece of another plan.
void PutPieceRead(TBytesOut& out, const TPieceRead& read, std::optional<std::size_t> path = std::nullopt);
TPieceRead GetPieceRead(TBytesIn& in, const TPiecePlan& plan);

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

// What one path's assembler made of the joined half waves, where the paths are assembled
// apart (a TChannelJoiner for each) and their copies chosen among elsewhere
// (TPathsChooser): the blocks completed in each slice, in order.
struct TPathBlocks {
  std::int64_t Slice = 0;  // completed in this slice; at the end: the count of slices
  std::vector<TReadBlock> Blocks;
};
struct TPathOutput {
  std::vector<TPathBlocks> Blocks;  // since the output before
  std::int64_t Slices = 0;          // every slice before this one is given
  bool Ended = false;               // the last piece was taken in: nothing more comes
  TJoinedChannel End;               // once ended: all but the blocks and the overview
};
void PutPathOutput(TBytesOut& out, const TPathOutput& output);
TPathOutput GetPathOutput(TBytesIn& in);

// Joins the pieces of one channel as they are read: the half waves where the finders
// agree (reading on where a join cannot be made), the blocks of each path made of the
// joined half waves (TPathAssembly: what an assembler learns lasts as long as the
// recording), and the paths' copies chosen among slice by slice, as one reader does.
// Each piece is taken in as soon as it and every piece before it were read, and freed
// once the paths and the choice are past it: what is held is the pieces in flight, not
// the recording.
class TChannelJoiner {
public:
  // samples: the channel, for a finder that reads on where the next piece cannot take
  // over (at most to the next piece's join points, or to the end). path: assemble that
  // path only, its blocks taken out with TakePath (and no copies chosen among).
  TChannelJoiner(const TPiecePlan& plan, TSamplesAt samples, TPieceControl* control = nullptr,
                 std::optional<std::size_t> path = std::nullopt);
  ~TChannelJoiner();
  TChannelJoiner(const TChannelJoiner&) = delete;
  TChannelJoiner& operator=(const TChannelJoiner&) = delete;

  // Piece `piece` was read (ReadPiece, or one marked Stopped that was never read); in any
  // order, from any thread. The thread that gives the piece the pieces before it waited
  // for joins them meanwhile. Add is Put and then Advance.
  void Add(std::size_t piece, TPieceRead read);
  void Put(std::size_t piece, TPieceRead read);
  void Advance();
  // Of a joiner of one path: made is called with what the path made each time a piece was
  // taken in (by the thread that took it in, one at a time, in order); release, where
  // given, instead of the control's ReleaseSamples (with the count of samples let go).
  void OnPathMade(std::function<void(TPathOutput)> made) { FMade = std::move(made); }
  void ReleaseThrough(std::function<void(std::int64_t before)> release) { FRelease = std::move(release); }
  // Once every piece was added: the channel.
  TJoinedChannel Take();
  // Of a joiner of one path, between adds: what the path made since the last call.
  TPathOutput TakePath();
  // Pieces held now (read, not yet past); not while pieces are added.
  std::size_t Held() const;
  // Whether a piece taken in so far could not take over, so that the one before read on
  // (digital silence); not while pieces are added.
  bool SomeReadOn() const { const std::size_t taken = FNext.load(); return taken > 1 && taken - 1 > FJoined.Joins; }

private:
  void TakeIn(std::size_t m);
  void Feed(std::int64_t past);
  void End();
  void Release();

  TPiecePlan FPlan;
  TSamplesAt FSamples;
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
  std::optional<std::size_t> FOnly;  // the one path assembled
  std::vector<TPathBlocks> FPathBlocks;
  std::function<void(TPathOutput)> FMade;
  std::function<void(std::int64_t)> FRelease;
  bool FEnded = false;
  TCopyChooser FChooser;
  TJoinedChannel FJoined;
};

// The choice among the copies of a channel whose paths were assembled apart: each path's
// output added in its order (the paths in any order), the overview of each piece read in
// any order (before the outputs that end a reading cut short by a stop: the pieces never
// read have none); the slices whose blocks and overview are all there are decided as one
// reader decides them.
class TPathsChooser {
public:
  explicit TPathsChooser(const TPiecePlan& plan);
  void AddOverview(std::size_t piece, std::vector<float> min, std::vector<float> max);
  void AddPath(std::size_t path, TPathOutput output);
  // Once every path ended: the channel.
  TJoinedChannel Take();

private:
  void Advance();

  TPiecePlan FPlan;
  std::vector<std::pair<std::vector<float>, std::vector<float>>> FOverviews;
  std::vector<bool> FHasOverview;
  std::size_t FOverviewPieces = 0;  // taken into the overview, in order
  std::vector<std::vector<TPathBlocks>> FWaiting;  // per path, from FNextBlock on
  std::vector<std::size_t> FNextBlock;
  std::vector<std::int64_t> FSlices;
  std::vector<bool> FEnded;
  std::int64_t FDone = 0;  // slices decided
  bool FFinished = false;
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
// its samples as it reads them and goes to its channel's joiners, one per path (the
// paths assembled side by side by the threads that hand in pieces), whose copies a
// TPathsChooser chooses among.
std::vector<TJoinedChannel> ReadChannelsInPieces(double rate, const std::vector<const float*>& channels,
                                                 std::int64_t count, std::size_t pieces, const TRunTasks& run,
                                                 TPieceControl* control = nullptr);

}  // namespace bandlauf
