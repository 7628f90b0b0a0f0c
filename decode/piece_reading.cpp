// SPDX-License-Identifier: MIT
// Reading a channel in pieces: half waves found per piece and joined where the finders
// agree, blocks made per path, copies chosen slice by slice.
#include "decode/piece_reading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace bandlauf {

namespace {

constexpr std::int64_t Slice = ReadSlice;

// Bytes of a piece, or of what a path made, that do not fit the recording being joined.
constexpr const char* PieceMisfitText = "Ein gelesenes Stück passt nicht zur Aufnahme";

// Whether the finder of read stands where its slices (as many) end, or at the end of the
// recording for the last piece.
bool FinderAtSlicesEnd(const TPieceRead& read, const TPiecePlan& plan, std::int64_t slices) {
  return read.Finder->Samples() == std::min(plan.Count, (read.FirstSlice + slices) * Slice);
}

std::int64_t SlicesOf(double seconds, double rate) {
  return std::max<std::int64_t>(1, std::llround(seconds * rate / static_cast<double>(Slice)));
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Half waves per second a path finds at most in signal (noise may give more; the vector
// then grows as usual).
constexpr double MostHalvesPerSecond = 6000;

// The ends of slices from first on, as far as last, where a join with the piece that
// begins at first may be made.
std::vector<std::int64_t> JoinPoints(std::int64_t first, std::int64_t last, double rate) {
  std::vector<std::int64_t> points;
  const std::int64_t until = std::min(last, first + SlicesOf(JoinSeconds, rate) * Slice);
  for (std::int64_t c = first; c <= until; c += Slice) points.push_back(c);
  return points;
}

// Reads on to sample `to` (the end of a slice or of the recording), a slice at a time,
// keeping the finder's state at every one of points (ascending) it reaches, and counting
// in control the samples read within [ownFrom, ownTo).
void ReadOn(TPieceRead& read, const TSamplesAt& samples, std::int64_t to, const std::vector<std::int64_t>& points,
            std::int64_t ownFrom, std::int64_t ownTo, TPieceControl* control) {
  TWaveFinder& finder = *read.Finder;
  std::int64_t pos = finder.Samples();
  auto point = std::lower_bound(points.begin(), points.end(), pos);
  const auto keep = [&] {
    if (point != points.end() && *point == pos) {
      read.States.emplace_back(pos, finder);
      ++point;
    }
  };
  keep();
  while (pos < to) {
    if (control && control->Stop.load(std::memory_order_relaxed)) {
      read.Stopped = true;
      return;
    }
    const std::int64_t next = std::min(to, (pos / Slice + 1) * Slice);
    if (control && control->AwaitSamples) control->AwaitSamples(next);
    finder.Read(samples(pos, next), static_cast<std::size_t>(next - pos), read.Halves);
    for (std::size_t p = 0; p < ReadingPaths; ++p) read.SliceEnds[p].push_back(read.Halves[p].size());
    if (control) {
      const std::int64_t own = std::max<std::int64_t>(0, std::min(next, ownTo) - std::max(pos, ownFrom));
      control->Read.fetch_add(own, std::memory_order_relaxed);
    }
    pos = next;
    keep();
  }
}

const TWaveFinder* StateAt(const TPieceRead& read, std::int64_t at) {
  const auto it = std::lower_bound(read.States.begin(), read.States.end(), at,
                                   [](const auto& s, std::int64_t a) { return s.first < a; });
  return it != read.States.end() && it->first == at ? &it->second : nullptr;
}

}  // namespace

TPiecePlan PlanPieces(double rate, int channel, std::int64_t count, std::size_t pieces) {
  TPiecePlan plan{rate, channel, std::max<std::int64_t>(count, 0), {0}};
  const auto fit = static_cast<std::size_t>(static_cast<double>(plan.Count) / (MinPieceSeconds * rate));
  const auto bounded = static_cast<std::size_t>(std::ceil(static_cast<double>(plan.Count) / (MaxPieceSeconds * rate)));
  const std::size_t n = std::max<std::size_t>(1, std::min(std::max(pieces, bounded), fit));
  for (std::size_t k = 1; k < n; ++k) {
    const std::int64_t bound = plan.Count / Slice * static_cast<std::int64_t>(k) / static_cast<std::int64_t>(n) * Slice;
    if (bound > plan.Bounds.back()) plan.Bounds.push_back(bound);
  }
  plan.Bounds.push_back(plan.Count);
  return plan;
}

std::vector<std::int64_t> PieceStarts(const TPiecePlan& plan) {
  std::vector<std::int64_t> starts;
  for (std::size_t k = 0; k < plan.Pieces(); ++k)
    starts.push_back(k == 0 ? 0 : std::max<std::int64_t>(0, plan.Bounds[k] - SlicesOf(WarmUpSeconds, plan.Rate) * Slice));
  return starts;
}

std::int64_t PieceEnd(const TPiecePlan& plan, std::size_t piece) {
  return piece + 1 == plan.Pieces() ? plan.Count
                                    : std::min(plan.Count, plan.Bounds[piece + 1] + SlicesOf(JoinSeconds, plan.Rate) * Slice);
}

TSamplesAt SamplesIn(const float* channel) {
  return [channel](std::int64_t from, std::int64_t) { return channel + from; };
}

TPieceRead ReadPiece(const TPiecePlan& plan, std::size_t piece, const TSamplesAt& samples, TPieceControl* control) {
  const std::int64_t from = plan.Bounds[piece], to = plan.Bounds[piece + 1];
  const bool last = piece + 1 == plan.Pieces();
  const std::int64_t start = PieceStarts(plan)[piece];
  const std::int64_t end = PieceEnd(plan, piece);
  std::vector<std::int64_t> points;
  if (piece > 0) points = JoinPoints(from, end, plan.Rate);
  if (!last) {
    const std::vector<std::int64_t> tail = JoinPoints(to, end, plan.Rate);
    points.insert(points.end(), tail.begin(), tail.end());
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());

  TPieceRead read;
  read.Finder = std::make_unique<TWaveFinder>(plan.Rate, start);
  // Room for the most half waves a signal gives (every wave a 0 bit of the fast timing,
  // with room to spare), so that they are never moved while the piece grows.
  const auto most = static_cast<std::size_t>(static_cast<double>(end - start) * MostHalvesPerSecond / plan.Rate);
  for (std::vector<THalfWave>& halves : read.Halves) halves.reserve(most);
  read.FirstSlice = start / Slice;
  ReadOn(read, samples, end, points, from, to, control);
  if (read.Stopped) return read;
  // The overview's slices that begin in the piece (the last one: all to the end).
  TOverviewBuilder overview(plan.Rate);
  const std::int64_t step = overview.Overview().SamplesPerSlice;
  const std::int64_t first = std::min(plan.Count, CeilDiv(from, step) * step);
  const std::int64_t past = last ? plan.Count : std::min(plan.Count, CeilDiv(to, step) * step);
  if (first < past) overview.Push(samples(first, past), static_cast<std::size_t>(past - first));
  if (last) overview.Finish();
  read.OverviewMin = overview.Overview().Min;
  read.OverviewMax = overview.Overview().Max;
  return read;
}

void PutPieceRead(TBytesOut& out, const TPieceRead& read, std::optional<std::size_t> path) {
  out.Put<bool>(read.Finder != nullptr);
  if (read.Finder) read.Finder->Save(out);
  out.Put(read.FirstSlice);
  for (std::size_t p = 0; p < ReadingPaths; ++p) {
    const bool taken = !path || *path == p;
    out.PutAll(taken ? read.Halves[p] : std::vector<THalfWave>());
    out.PutAll(taken ? read.SliceEnds[p] : std::vector<std::size_t>());
  }
  out.Put<std::uint64_t>(read.States.size());
  for (const auto& [at, state] : read.States) {
    out.Put(at);
    state.Save(out);
  }
  out.PutAll(path ? std::vector<float>() : read.OverviewMin);
  out.PutAll(path ? std::vector<float>() : read.OverviewMax);
  out.Put(read.Stopped);
}

TPieceRead GetPieceRead(TBytesIn& in, const TPiecePlan& plan) {
  TPieceRead read;
  if (in.Get<bool>()) {
    read.Finder = std::make_unique<TWaveFinder>(plan.Rate);
    read.Finder->Load(in);
  }
  read.FirstSlice = in.Get<std::int64_t>();
  std::size_t slices = 0;  // read, by every path handed over
  for (std::size_t p = 0; p < ReadingPaths; ++p) {
    read.Halves[p] = in.GetAll<THalfWave>();
    read.SliceEnds[p] = in.GetAll<std::size_t>();
    // Every slice's end within the half waves, as ReadOn counts them.
    std::size_t before = 0;
    for (const std::size_t end : read.SliceEnds[p]) {
      if (end < before || end > read.Halves[p].size()) throw Exception(PieceMisfitText);
      before = end;
    }
    if (read.SliceEnds[p].empty() && read.Halves[p].empty()) continue;  // a path not handed over
    if (slices != 0 && read.SliceEnds[p].size() != slices) throw Exception(PieceMisfitText);
    slices = read.SliceEnds[p].size();
  }
  const auto states = in.Get<std::uint64_t>();
  for (std::uint64_t k = 0; k < states; ++k) {
    const auto at = in.Get<std::int64_t>();
    // In their order, each place once (they are looked up by place).
    if (!read.States.empty() && at <= read.States.back().first) throw Exception(PieceMisfitText);
    TWaveFinder state(plan.Rate);
    state.Load(in);
    read.States.emplace_back(at, std::move(state));
  }
  read.OverviewMin = in.GetAll<float>();
  read.OverviewMax = in.GetAll<float>();
  read.Stopped = in.Get<bool>();
  const auto read_ = static_cast<std::int64_t>(slices);
  if (read.FirstSlice < 0 || read.FirstSlice + read_ > CeilDiv(plan.Count, Slice) ||
      (read.Finder && !FinderAtSlicesEnd(read, plan, read_)))
    throw Exception(PieceMisfitText);
  return read;
}

void PutPathOutput(TBytesOut& out, const TPathOutput& output) {
  out.Put<std::uint64_t>(output.Blocks.size());
  for (const TPathBlocks& b : output.Blocks) {
    out.Put(b.Slice);
    out.PutAll(b.Blocks);
  }
  out.Put(output.Slices);
  out.Put(output.Ended);
  out.Put(output.End.CutAtEnd);
  out.Put(output.End.Stopped);
  out.Put(output.End.Joins);
  out.Put(output.End.Samples);
}

TPathOutput GetPathOutput(TBytesIn& in) {
  TPathOutput output;
  const auto n = in.Get<std::uint64_t>();
  for (std::uint64_t k = 0; k < n; ++k) {
    TPathBlocks b;
    b.Slice = in.Get<std::int64_t>();
    b.Blocks = in.GetAll<TReadBlock>();
    output.Blocks.push_back(std::move(b));
  }
  output.Slices = in.Get<std::int64_t>();
  output.Ended = in.Get<bool>();
  output.End.CutAtEnd = in.Get<bool>();
  output.End.Stopped = in.Get<bool>();
  output.End.Joins = in.Get<std::size_t>();
  output.End.Samples = in.Get<std::int64_t>();
  return output;
}

TChannelJoiner::TChannelJoiner(const TPiecePlan& plan, TSamplesAt samples, TPieceControl* control,
                               std::optional<std::size_t> path)
    : FPlan(plan), FSamples(std::move(samples)), FControl(control), FPieces(plan.Pieces()),
      FReady(std::make_unique<std::atomic<bool>[]>(plan.Pieces())),
      FStarts(PieceStarts(plan)), FOnly(path), FChooser(plan.Rate) {
  for (std::size_t p = 0; p < ReadingPaths; ++p) FPaths.emplace_back(plan.Rate, plan.Channel);
  FJoined.Overview = TOverviewBuilder(plan.Rate).Overview();
}

TChannelJoiner::~TChannelJoiner() = default;

std::size_t TChannelJoiner::Held() const {
  return static_cast<std::size_t>(std::count_if(FPieces.begin(), FPieces.end(), [](const TPieceRead& r) {
    return r.Finder || !r.Halves[0].empty() || !r.States.empty();
  }));
}

void TChannelJoiner::Add(std::size_t piece, TPieceRead read) {
  Put(piece, std::move(read));
  Advance();
}

void TChannelJoiner::Put(std::size_t piece, TPieceRead read) {
  if (piece >= FPlan.Pieces()) throw Exception("Interner Fehler: kein solches Stück");
  // A piece read to its end: its finder, from where this piece's finder begins, and the
  // same slices of every path assembled here.
  if (!read.Stopped) {
    bool fits = read.Finder && read.FirstSlice == FStarts[piece] / Slice;
    for (std::size_t p = 0; p < ReadingPaths && fits; ++p)
      fits = (FOnly && *FOnly != p) || read.SliceEnds[p].size() == read.SliceEnds[FOnly.value_or(0)].size();
    const auto slices = static_cast<std::int64_t>(read.SliceEnds[FOnly.value_or(0)].size());
    if (!fits || !FinderAtSlicesEnd(read, FPlan, slices))
      throw Exception(PieceMisfitText);
  }
  FPieces[piece] = std::move(read);
  FReady[piece].store(true);
}

void TChannelJoiner::Advance() {
  // The plan, not FPieces.size(): the thread that takes the pieces in may be freeing them.
  const std::size_t n = FPlan.Pieces();
  const auto nextReady = [&] {
    const std::size_t next = FNext.load();
    return next < n && FReady[next].load();
  };
  // Whoever takes pieces in now takes this one in too when it comes to it; one that just
  // ended looks again after it let go (both sides store before they load, in one order
  // for all: a piece added meanwhile is seen by one of them).
  while (nextReady()) {
    bool idle = false;
    if (!FAdvancing.compare_exchange_strong(idle, true)) return;
    try {
      for (std::size_t m = FNext.load(); m < n && FReady[m].load(); m = FNext.load()) {
        TakeIn(m);
        if (m + 1 == n) End();
        FNext.store(m + 1);
        Release();
        if (FMade) FMade(TakePath());
      }
    } catch (...) {
      FNext.store(n);  // nothing more is taken in
      FAdvancing.store(false);
      throw;
    }
    FAdvancing.store(false);
  }
}

// Lets go of the samples before the first piece not taken in, and before where the piece
// whose half waves are taken now may read on (only the thread that takes pieces in).
void TChannelJoiner::Release() {
  if (!FRelease && (!FControl || !FControl->ReleaseSamples)) return;
  std::int64_t before = FPlan.Count;
  if (const std::size_t next = FNext.load(); next < FStarts.size()) {
    before = FStarts[next];
    if (FPieces[FCurrent].Finder) before = std::min(before, FPieces[FCurrent].Finder->Samples());
  }
  if (before <= FReleased) return;
  FReleased = before;
  if (FRelease)
    FRelease(before);
  else
    FControl->ReleaseSamples(FPlan.Channel, before);
}

// Piece m, every piece before it taken in: joined where the finders agree, the slices
// now certain given to the paths, the pieces past freed.
void TChannelJoiner::TakeIn(std::size_t m) {
  TPieceRead& next = FPieces[m];
  FJoined.Overview.Min.insert(FJoined.Overview.Min.end(), next.OverviewMin.begin(), next.OverviewMin.end());
  FJoined.Overview.Max.insert(FJoined.Overview.Max.end(), next.OverviewMax.begin(), next.OverviewMax.end());
  if (FJoined.Stopped) return;
  FJoined.Stopped = next.Stopped || FPieces[FCurrent].Stopped;
  if (m > 0 && !FJoined.Stopped) {
    // The next piece's states at its beginning (the others are for the piece after it).
    std::vector<std::int64_t> points;
    for (const auto& s : next.States)
      if (s.first < FPlan.Bounds[m + 1] && s.first > FJoinedAt) points.push_back(s.first);
    if (!points.empty()) {
      TPieceRead& current = FPieces[FCurrent];
      if (current.Finder->Samples() < points.back())
        ReadOn(current, FSamples, points.back(), points, 0, 0, FControl);
      FJoined.Stopped = current.Stopped;
      if (!FJoined.Stopped) {
        std::size_t took = FCurrent;
        for (std::int64_t at : points) {
          const TWaveFinder* mine = StateAt(current, at);
          if (mine && *mine == *StateAt(next, at)) {
            // The slices before the join are the earlier piece's.
            Feed(at / Slice);
            FJoinedAt = at;
            took = m;
            ++FJoined.Joins;
            break;
          }
        }
        if (took == FCurrent && FControl && FControl->StopWhereNotJoined) {
          FControl->Stop = true;
          FJoined.Stopped = true;
        }
        std::erase_if(current.States, [&](const auto& s) { return s.first <= points.back(); });
        std::erase_if(FPieces[took].States, [&](const auto& s) { return s.first < FPlan.Bounds[m + 1]; });
        FCurrent = took;
      }
    }
  }
  TPieceRead& current = FPieces[FCurrent];
  if (FJoined.Stopped) {
    // The slices up to where the reading stopped are all there are.
    Feed(current.Finder ? current.Finder->Samples() / Slice : FFed);
  } else {
    // The next join is made at the next piece's beginning at the earliest.
    Feed(std::min(FPlan.Bounds[m + 1], current.Finder->Samples()) / Slice);
  }
  for (std::size_t j = 0; j <= m; ++j)
    if (j != FCurrent) FPieces[j] = TPieceRead();
}

// Gives the slices up to past (of the piece whose half waves are taken now) to the paths,
// and ends them for the choice of copies.
void TChannelJoiner::Feed(std::int64_t past) {
  const TPieceRead& read = FPieces[FCurrent];
  std::vector<TReadBlock> fresh;
  for (; FFed < past; ++FFed) {
    const auto k = static_cast<std::size_t>(FFed - read.FirstSlice);
    for (std::size_t p = 0; p < ReadingPaths; ++p) {
      if (FOnly && *FOnly != p) continue;
      const std::size_t begin = k == 0 ? 0 : read.SliceEnds[p][k - 1], end = read.SliceEnds[p][k];
      FPaths[p].Feed(read.Halves[p].data() + begin, end - begin, fresh);
      if (FOnly) {
        if (!fresh.empty()) FPathBlocks.push_back({FFed, std::move(fresh)});
        fresh.clear();
      } else {
        FChooser.Add(p, fresh);
      }
    }
    if (FOnly) continue;
    if ((FFed + 1) * Slice <= FPlan.Count) FChooser.EndSlice((FFed + 1) * Slice, FJoined.Overview);
    for (TReadBlock& b : FChooser.TakeBlocks()) FJoined.Blocks.push_back(std::move(b));
  }
}

// The last piece taken in: read on to the end where it is another's, the paths finished.
void TChannelJoiner::End() {
  TPieceRead& last = FPieces[FCurrent];
  if (!FJoined.Stopped && last.Finder && last.Finder->Samples() < FPlan.Count) {
    ReadOn(last, FSamples, FPlan.Count, {}, 0, 0, FControl);
    FJoined.Stopped = last.Stopped;
  }
  if (FJoined.Stopped) {
    Feed(last.Finder ? last.Finder->Samples() / Slice : FFed);
    FJoined.Samples = std::min(FPlan.Count, FFed * Slice);
  } else {
    Feed(CeilDiv(FPlan.Count, Slice));
    std::vector<TReadBlock> fresh;
    if (FOnly) {
      FPaths[*FOnly].Finish(fresh);
      if (!fresh.empty()) FPathBlocks.push_back({FFed, std::move(fresh)});
      FJoined.CutAtEnd = FPaths[*FOnly].CutAtEnd();
    } else {
      for (std::size_t p = 0; p < ReadingPaths; ++p) {
        FPaths[p].Finish(fresh);
        FChooser.Add(p, fresh);
      }
      FChooser.Finish(FPlan.Count, FJoined.Overview);
      for (TReadBlock& b : FChooser.TakeBlocks()) FJoined.Blocks.push_back(std::move(b));
      FJoined.CutAtEnd = FPaths.front().CutAtEnd();
    }
    FJoined.Samples = FPlan.Count;
  }
  FEnded = true;
  // Each piece freed, the vector itself left as it is: a thread that handed in the last
  // piece may still look at its size.
  for (TPieceRead& p : FPieces) p = TPieceRead();
}

TJoinedChannel TChannelJoiner::Take() { return std::move(FJoined); }

TPathOutput TChannelJoiner::TakePath() {
  TPathOutput output;
  output.Blocks = std::move(FPathBlocks);
  FPathBlocks.clear();
  output.Slices = FFed;
  output.Ended = FEnded;
  if (FEnded) {
    output.End.CutAtEnd = FJoined.CutAtEnd;
    output.End.Stopped = FJoined.Stopped;
    output.End.Joins = FJoined.Joins;
    output.End.Samples = FJoined.Samples;
  }
  return output;
}

TPathsChooser::TPathsChooser(const TPiecePlan& plan)
    : FPlan(plan), FOverviews(plan.Pieces()), FHasOverview(plan.Pieces(), false), FWaiting(ReadingPaths),
      FNextBlock(ReadingPaths, 0), FSlices(ReadingPaths, 0), FEnded(ReadingPaths, false), FChooser(plan.Rate) {
  FJoined.Overview = TOverviewBuilder(plan.Rate).Overview();
}

void TPathsChooser::AddOverview(std::size_t piece, std::vector<float> min, std::vector<float> max) {
  if (piece >= FOverviews.size() || FHasOverview[piece]) throw Exception(PieceMisfitText);
  FOverviews[piece] = {std::move(min), std::move(max)};
  FHasOverview[piece] = true;
  // Taken in the order of the pieces, as the joiner takes them.
  for (; FOverviewPieces < FOverviews.size() && FHasOverview[FOverviewPieces]; ++FOverviewPieces) {
    auto& [lo, hi] = FOverviews[FOverviewPieces];
    FJoined.Overview.Min.insert(FJoined.Overview.Min.end(), lo.begin(), lo.end());
    FJoined.Overview.Max.insert(FJoined.Overview.Max.end(), hi.begin(), hi.end());
    std::vector<float>().swap(lo);
    std::vector<float>().swap(hi);
  }
  Advance();
}

void TPathsChooser::AddPath(std::size_t path, TPathOutput output) {
  if (path >= ReadingPaths || output.Slices < FSlices[path]) throw Exception(PieceMisfitText);
  if (FEnded[path]) {
    // Asked once more after its end, the joiner has nothing more to give.
    if (!output.Blocks.empty() || output.Slices != FSlices[path]) throw Exception(PieceMisfitText);
    return;
  }
  std::vector<TPathBlocks>& waiting = FWaiting[path];
  for (TPathBlocks& b : output.Blocks) waiting.push_back(std::move(b));
  FSlices[path] = output.Slices;
  if (output.Ended) {
    FEnded[path] = true;
    if (path == 0) {
      FJoined.CutAtEnd = output.End.CutAtEnd;
      FJoined.Stopped = output.End.Stopped;
      FJoined.Joins = output.End.Joins;
      FJoined.Samples = output.End.Samples;
    }
  }
  Advance();
}

// Decides the slices that every path gave and whose overview is in, as the joiner of all
// paths does: each path's blocks of the slice in the paths' order, then the slice's end.
void TPathsChooser::Advance() {
  if (FFinished) return;
  const bool ended = std::find(FEnded.begin(), FEnded.end(), false) == FEnded.end();
  if (ended && FJoined.Stopped)  // the pieces never read have no overview
    for (; FOverviewPieces < FOverviews.size(); ++FOverviewPieces) {
      auto& [lo, hi] = FOverviews[FOverviewPieces];
      FJoined.Overview.Min.insert(FJoined.Overview.Min.end(), lo.begin(), lo.end());
      FJoined.Overview.Max.insert(FJoined.Overview.Max.end(), hi.begin(), hi.end());
    }
  std::int64_t until = *std::min_element(FSlices.begin(), FSlices.end());
  if (FOverviewPieces < FPlan.Pieces()) until = std::min(until, FPlan.Bounds[FOverviewPieces] / Slice);
  const auto Give = [&](std::int64_t slice) {
    for (std::size_t p = 0; p < ReadingPaths; ++p)
      for (std::size_t& k = FNextBlock[p]; k < FWaiting[p].size() && FWaiting[p][k].Slice == slice; ++k)
        FChooser.Add(p, FWaiting[p][k].Blocks);
  };
  for (; FDone < until; ++FDone) {
    Give(FDone);
    if ((FDone + 1) * Slice <= FPlan.Count) FChooser.EndSlice((FDone + 1) * Slice, FJoined.Overview);
    for (TReadBlock& b : FChooser.TakeBlocks()) FJoined.Blocks.push_back(std::move(b));
  }
  for (std::size_t p = 0; p < ReadingPaths; ++p) {
    auto& waiting = FWaiting[p];
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(FNextBlock[p]));
    FNextBlock[p] = 0;
  }
  if (!ended || FOverviewPieces < FPlan.Pieces()) return;
  // Every path ended: the blocks completed at the end, unless a stop cut the reading short.
  FFinished = true;
  if (FJoined.Stopped) return;
  Give(FDone);
  FChooser.Finish(FPlan.Count, FJoined.Overview);
  for (TReadBlock& b : FChooser.TakeBlocks()) FJoined.Blocks.push_back(std::move(b));
}

TJoinedChannel TPathsChooser::Take() {
  if (!FFinished) throw Exception("Interner Fehler: die Lesewege sind nicht alle zu Ende");
  return std::move(FJoined);
}

namespace {

// One channel read in pieces with every path joined and assembled by a joiner of its own,
// so that the paths' assemblies run side by side, and their copies chosen among as they
// come. What the joiners hand over (their paths' blocks, the pieces' overviews, the
// samples they let go) is put on a list without a lock, and whoever finds the choice
// free takes the list and works it off in order (as TChannelJoiner takes its pieces in).
class TChannelPaths {
public:
  TChannelPaths(const TPiecePlan& plan, const float* samples, TPieceControl* control)
      : FChannel(plan.Channel), FControl(control), FChooser(plan) {
    for (std::size_t p = 0; p < ReadingPaths; ++p) {
      auto joiner = std::make_unique<TChannelJoiner>(plan, SamplesIn(samples), control, p);
      joiner->OnPathMade([this, p](TPathOutput made) {
        Hand(new TItem{p, 0, std::move(made), {}, {}, nullptr});
      });
      // The samples go once no path reads them any more.
      joiner->ReleaseThrough([this, p](std::int64_t before) {
        FReleasedBy[p].store(before);
        Choose();
      });
      FJoiners.push_back(std::move(joiner));
    }
  }
  ~TChannelPaths() {
    for (TItem* i = FItems.exchange(nullptr); i;) delete std::exchange(i, i->Next);
  }

  // Piece k (the overview first: a reading a stop cut short ends with the paths), its
  // half waves to each path's joiner; then the joiners advanced, starting at another path
  // for each piece, so that the threads that hand in pieces at once advance different
  // paths.
  void Add(std::size_t k, TPieceRead read) {
    if (!read.OverviewMin.empty() || !read.Stopped)
      Hand(new TItem{NoPath, k, {}, std::move(read.OverviewMin), std::move(read.OverviewMax), nullptr});
    for (std::size_t p = 0; p < ReadingPaths; ++p) {
      TPieceRead part;
      if (read.Finder) part.Finder = std::make_unique<TWaveFinder>(*read.Finder);
      part.FirstSlice = read.FirstSlice;
      part.Halves[p] = std::move(read.Halves[p]);
      part.SliceEnds[p] = std::move(read.SliceEnds[p]);
      part.States = read.States;
      part.Stopped = read.Stopped;
      FJoiners[p]->Put(k, std::move(part));
    }
    for (std::size_t i = 0; i < ReadingPaths; ++i) FJoiners[(k + i) % ReadingPaths]->Advance();
  }

  // Once every piece was added.
  TJoinedChannel Take() { return FChooser.Take(); }

private:
  static constexpr std::size_t NoPath = ReadingPaths;  // an overview
  struct TItem {
    std::size_t Path;
    std::size_t Piece;
    TPathOutput Made;
    std::vector<float> Min, Max;
    TItem* Next;
  };

  void Hand(TItem* item) {
    item->Next = FItems.load();
    while (!FItems.compare_exchange_weak(item->Next, item)) {
    }
    Choose();
  }

  std::int64_t ReleasedByAll() const {
    std::int64_t all = FReleasedBy[0].load();
    for (const auto& r : FReleasedBy) all = std::min(all, r.load());
    return all;
  }

  // Whoever finds the choice free works off what was handed over, in the order it was
  // handed; one that just ended looks again after it let go (both sides store before they
  // load, as in TChannelJoiner::Add).
  void Choose() {
    const auto pending = [&] { return FItems.load() != nullptr || ReleasedByAll() > FReleasedAll.load(); };
    while (pending()) {
      bool idle = false;
      if (!FChoosing.compare_exchange_strong(idle, true)) return;
      // What is still to be worked off (freed as it goes, the rest where the choice fails).
      TItem* rest = nullptr;
      try {
        for (TItem* i = FItems.exchange(nullptr); i;) {
          TItem* next = i->Next;
          i->Next = rest;
          rest = i;
          i = next;
        }
        while (rest) {
          std::unique_ptr<TItem> item(std::exchange(rest, rest->Next));
          if (item->Path == NoPath)
            FChooser.AddOverview(item->Piece, std::move(item->Min), std::move(item->Max));
          else
            FChooser.AddPath(item->Path, std::move(item->Made));
        }
        const std::int64_t all = ReleasedByAll();
        if (all > FReleasedAll.load()) {
          FReleasedAll.store(all);
          if (FControl && FControl->ReleaseSamples) FControl->ReleaseSamples(FChannel, all);
        }
      } catch (...) {
        while (rest) delete std::exchange(rest, rest->Next);
        FChoosing.store(false);
        throw;
      }
      FChoosing.store(false);
    }
  }

  int FChannel;
  TPieceControl* FControl;
  std::vector<std::unique_ptr<TChannelJoiner>> FJoiners;
  std::atomic<TItem*> FItems{nullptr};
  std::atomic<bool> FChoosing{false};
  std::array<std::atomic<std::int64_t>, ReadingPaths> FReleasedBy{};
  std::atomic<std::int64_t> FReleasedAll{0};
  TPathsChooser FChooser;  // only the one choosing
};

}  // namespace

std::vector<TJoinedChannel> ReadChannelsInPieces(double rate, const std::vector<const float*>& channels,
                                                 std::int64_t count, std::size_t pieces, const TRunTasks& run,
                                                 TPieceControl* control) {
  const std::size_t n = channels.size();
  std::vector<TPiecePlan> plans;
  std::vector<std::unique_ptr<TChannelPaths>> joiners;
  for (std::size_t c = 0; c < n; ++c) {
    plans.push_back(PlanPieces(rate, static_cast<int>(c), count, pieces));
    joiners.push_back(std::make_unique<TChannelPaths>(plans[c], channels[c], control));
  }
  // One task adds the pieces in order, every channel's in turn: the earliest piece not
  // yet read always runs before the later ones (SamplesAheadSeconds). Each waits for its
  // samples as it reads; none waits for its start before it is added, for that would hold
  // a thread for as long as the samples are decoded.
  const std::vector<std::int64_t> starts = n > 0 ? PieceStarts(plans.front()) : std::vector<std::int64_t>();
  std::vector<TTask> tasks;
  tasks.push_back([&](const TAddTask& add) {
    for (std::size_t k = 0; k < starts.size(); ++k) {
      if (control && control->Stop.load(std::memory_order_relaxed)) {
        for (std::size_t c = 0; c < n; ++c)
          for (std::size_t j = k; j < starts.size(); ++j) {
            TPieceRead never;
            never.Stopped = true;
            joiners[c]->Add(j, std::move(never));
          }
        return;
      }
      for (std::size_t c = 0; c < n; ++c)
        add([&, c, k] { joiners[c]->Add(k, ReadPiece(plans[c], k, SamplesIn(channels[c]), control)); });
    }
  });
  run(tasks);
  std::vector<TJoinedChannel> joined;
  for (const auto& j : joiners) joined.push_back(j->Take());
  return joined;
}

}  // namespace bandlauf
