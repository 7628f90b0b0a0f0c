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
  const std::size_t n = std::max<std::size_t>(1, std::min(pieces, fit));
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

TJoinPlan JoinHalfWaves(const TPiecePlan& plan, std::vector<TPieceRead>& pieces, const float* samples,
                        TPieceControl* control) {
  TJoinPlan join;
  join.Slices = CeilDiv(plan.Count, Slice);
  join.From.push_back({0, 0});
  std::size_t current = 0;   // the piece whose half waves are taken now
  std::int64_t joinedAt = 0;  // since this sample
  for (std::size_t m = 1; m < pieces.size() && !join.Stopped; ++m) {
    TPieceRead& next = pieces[m];
    join.Stopped = next.Stopped || pieces[current].Stopped;
    if (join.Stopped) break;
    // The next piece's states at its beginning (the others are for the piece after it).
    std::vector<std::int64_t> points;
    for (const auto& s : next.States)
      if (s.first < plan.Bounds[m + 1] && s.first > joinedAt) points.push_back(s.first);
    if (points.empty()) continue;
    if (pieces[current].Finder->Samples() < points.back())
      ReadOn(pieces[current], samples, points.back(), points, 0, 0, control);
    join.Stopped = pieces[current].Stopped;
    if (join.Stopped) break;
    std::size_t took = current;
    for (std::int64_t at : points) {
      const TWaveFinder* mine = StateAt(pieces[current], at);
      if (mine && *mine == *StateAt(next, at)) {
        join.From.push_back({m, at / Slice});
        joinedAt = at;
        took = m;
        ++join.Joins;
        break;
      }
    }
    // The finder given up and the states compared are no more of use.
    if (took != current) pieces[current].Finder.reset();
    std::erase_if(pieces[current].States, [&](const auto& s) { return s.first <= points.back(); });
    std::erase_if(pieces[took].States, [&](const auto& s) { return s.first < plan.Bounds[m + 1]; });
    current = took;
  }
  TPieceRead& last = pieces[current];
  if (!join.Stopped && last.Finder && last.Finder->Samples() < plan.Count) {
    ReadOn(last, samples, plan.Count, {}, 0, 0, control);
    join.Stopped = last.Stopped;
  }
  if (join.Stopped) join.Slices = last.Finder ? last.Finder->Samples() / Slice : join.From.back().second;
  return join;
}

TPathBlocks AssemblePath(const TPiecePlan& plan, const std::vector<TPieceRead>& pieces, const TJoinPlan& join,
                         std::size_t path) {
  TPathAssembly assembly(plan.Rate, plan.Channel, path);
  TPathBlocks out;
  std::vector<TReadBlock> fresh;
  const auto take = [&](std::int64_t slice) {
    for (TReadBlock& b : fresh) out.Blocks.emplace_back(slice, std::move(b));
    fresh.clear();
  };
  for (std::size_t i = 0; i < join.From.size(); ++i) {
    const TPieceRead& read = pieces[join.From[i].first];
    const std::int64_t past = i + 1 < join.From.size() ? join.From[i + 1].second : join.Slices;
    for (std::int64_t s = join.From[i].second; s < past; ++s) {
      const auto k = static_cast<std::size_t>(s - read.FirstSlice);
      const std::size_t begin = k == 0 ? 0 : read.SliceEnds[path][k - 1], end = read.SliceEnds[path][k];
      assembly.Feed(read.Halves[path].data() + begin, end - begin, fresh);
      take(s);
    }
  }
  if (!join.Stopped) {
    assembly.Finish(fresh);
    take(join.Slices);
    out.CutAtEnd = assembly.CutAtEnd();
  }
  return out;
}

TJoinedChannel ChooseCopies(const TPiecePlan& plan, const std::vector<TPieceRead>& pieces, const TJoinPlan& join,
                            std::vector<TPathBlocks> paths) {
  TJoinedChannel joined;
  joined.Overview = TOverviewBuilder(plan.Rate).Overview();
  for (const TPieceRead& p : pieces) {
    joined.Overview.Min.insert(joined.Overview.Min.end(), p.OverviewMin.begin(), p.OverviewMin.end());
    joined.Overview.Max.insert(joined.Overview.Max.end(), p.OverviewMax.begin(), p.OverviewMax.end());
  }
  TCopyChooser chooser(plan.Rate);
  std::vector<TReadBlock> fresh;
  std::size_t next[ReadingPaths] = {};
  // The copies path p completed in slice s.
  const auto add = [&](std::size_t p, std::int64_t s) {
    auto& blocks = paths[p].Blocks;
    for (; next[p] < blocks.size() && blocks[next[p]].first == s; ++next[p]) fresh.push_back(std::move(blocks[next[p]].second));
    chooser.Add(p, fresh);
  };
  const auto decided = [&] {
    for (TReadBlock& b : chooser.TakeBlocks()) joined.Blocks.push_back(std::move(b));
  };
  for (std::int64_t s = 0; s < join.Slices; ++s) {
    for (std::size_t p = 0; p < ReadingPaths; ++p) add(p, s);
    if ((s + 1) * Slice <= plan.Count) chooser.EndSlice((s + 1) * Slice, joined.Overview);
    decided();
  }
  joined.Stopped = join.Stopped;
  joined.Joins = join.Joins;
  joined.Samples = join.Stopped ? std::min(plan.Count, join.Slices * Slice) : plan.Count;
  if (join.Stopped) return joined;
  for (std::size_t p = 0; p < ReadingPaths; ++p) add(p, join.Slices);
  chooser.Finish(plan.Count, joined.Overview);
  decided();
  joined.CutAtEnd = paths.front().CutAtEnd;
  return joined;
}

std::vector<TJoinedChannel> ReadChannelsInPieces(double rate, const std::vector<const float*>& channels,
                                                 std::int64_t count, std::size_t pieces, const TRunTasks& run,
                                                 TPieceControl* control) {
  const std::size_t n = channels.size();
  std::vector<TPiecePlan> plans;
  std::vector<std::vector<TPieceRead>> reads(n);
  for (std::size_t c = 0; c < n; ++c) {
    plans.push_back(PlanPieces(rate, static_cast<int>(c), count, pieces));
    reads[c].resize(plans[c].Pieces());
  }
  std::vector<TTask> tasks;
  for (std::size_t c = 0; c < n; ++c)
    tasks.push_back([&, c](const TAddTask& add) {
      const std::vector<std::int64_t> starts = PieceStarts(plans[c]);
      for (std::size_t k = 0; k < starts.size(); ++k) {
        if (control && control->Stop.load(std::memory_order_relaxed)) {
          for (std::size_t j = k; j < starts.size(); ++j) reads[c][j].Stopped = true;
          return;
        }
        if (control && control->AwaitSamples) control->AwaitSamples(starts[k]);
        add([&, c, k] { reads[c][k] = ReadPiece(plans[c], k, channels[c], control); });
      }
    });
  run(tasks);
  std::vector<TJoinPlan> joins(n);
  tasks.clear();
  for (std::size_t c = 0; c < n; ++c)
    tasks.push_back([&, c](const TAddTask&) { joins[c] = JoinHalfWaves(plans[c], reads[c], channels[c], control); });
  run(tasks);
  std::vector<std::vector<TPathBlocks>> paths(n, std::vector<TPathBlocks>(ReadingPaths));
  tasks.clear();
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t p = 0; p < ReadingPaths; ++p)
      tasks.push_back([&, c, p](const TAddTask&) { paths[c][p] = AssemblePath(plans[c], reads[c], joins[c], p); });
  run(tasks);
  std::vector<TJoinedChannel> joined(n);
  tasks.clear();
  for (std::size_t c = 0; c < n; ++c)
    tasks.push_back(
        [&, c](const TAddTask&) { joined[c] = ChooseCopies(plans[c], reads[c], joins[c], std::move(paths[c])); });
  run(tasks);
  return joined;
}

}  // namespace bandlauf
