// SPDX-License-Identifier: MIT
// Reading a channel in pieces: half waves found per piece and joined where the finders
// agree, blocks made per path, copies chosen slice by slice.
#include "decode/piece_reading.h"

#include <algorithm>
#include <cmath>

namespace bandlauf {

namespace {

constexpr std::int64_t Slice = ReadSlice;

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
void ReadOn(TPieceRead& read, const float* samples, std::int64_t to, const std::vector<std::int64_t>& points,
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
    finder.Read(samples + pos, static_cast<std::size_t>(next - pos), read.Halves);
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

TPieceRead ReadPiece(const TPiecePlan& plan, std::size_t piece, const float* samples, TPieceControl* control) {
  const std::int64_t from = plan.Bounds[piece], to = plan.Bounds[piece + 1];
  const bool last = piece + 1 == plan.Pieces();
  const std::int64_t start = PieceStarts(plan)[piece];
  const std::int64_t end = last ? plan.Count : std::min(plan.Count, to + SlicesOf(JoinSeconds, plan.Rate) * Slice);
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
  if (first < past) overview.Push(samples + first, static_cast<std::size_t>(past - first));
  if (last) overview.Finish();
  read.OverviewMin = overview.Overview().Min;
  read.OverviewMax = overview.Overview().Max;
  return read;
}

TChannelJoiner::TChannelJoiner(const TPiecePlan& plan, const float* samples, TPieceControl* control)
    : FPlan(plan), FSamples(samples), FControl(control), FPieces(plan.Pieces()),
      FReady(std::make_unique<std::atomic<bool>[]>(plan.Pieces())),
      FStarts(PieceStarts(plan)), FChooser(plan.Rate) {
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
  FPieces[piece] = std::move(read);
  FReady[piece].store(true);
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
  if (!FControl || !FControl->ReleaseSamples) return;
  std::int64_t before = FPlan.Count;
  if (const std::size_t next = FNext.load(); next < FStarts.size()) {
    before = FStarts[next];
    if (FPieces[FCurrent].Finder) before = std::min(before, FPieces[FCurrent].Finder->Samples());
  }
  if (before <= FReleased) return;
  FReleased = before;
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
      const std::size_t begin = k == 0 ? 0 : read.SliceEnds[p][k - 1], end = read.SliceEnds[p][k];
      FPaths[p].Feed(read.Halves[p].data() + begin, end - begin, fresh);
      FChooser.Add(p, fresh);
    }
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
    for (std::size_t p = 0; p < ReadingPaths; ++p) {
      FPaths[p].Finish(fresh);
      FChooser.Add(p, fresh);
    }
    FChooser.Finish(FPlan.Count, FJoined.Overview);
    for (TReadBlock& b : FChooser.TakeBlocks()) FJoined.Blocks.push_back(std::move(b));
    FJoined.CutAtEnd = FPaths.front().CutAtEnd();
    FJoined.Samples = FPlan.Count;
  }
  // Each piece freed, the vector itself left as it is: a thread that handed in the last
  // piece may still look at its size.
  for (TPieceRead& p : FPieces) p = TPieceRead();
}

TJoinedChannel TChannelJoiner::Take() { return std::move(FJoined); }

std::vector<TJoinedChannel> ReadChannelsInPieces(double rate, const std::vector<const float*>& channels,
                                                 std::int64_t count, std::size_t pieces, const TRunTasks& run,
                                                 TPieceControl* control) {
  const std::size_t n = channels.size();
  std::vector<TPiecePlan> plans;
  std::vector<std::unique_ptr<TChannelJoiner>> joiners;
  for (std::size_t c = 0; c < n; ++c) {
    plans.push_back(PlanPieces(rate, static_cast<int>(c), count, pieces));
    joiners.push_back(std::make_unique<TChannelJoiner>(plans[c], channels[c], control));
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
        add([&, c, k] { joiners[c]->Add(k, ReadPiece(plans[c], k, channels[c], control)); });
    }
  });
  run(tasks);
  std::vector<TJoinedChannel> joined;
  for (const auto& j : joiners) joined.push_back(j->Take());
  return joined;
}

}  // namespace bandlauf
