// SPDX-License-Identifier: MIT
// A recording read in pieces and joined gives exactly what one reader gives, wherever the
// pieces meet: the whole JSON report, the overview included, is compared.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "decode/piece_reading.h"
#include "decode/task_pool.h"
#include "decode/recording_reader.h"
#include "report/read_report.h"
#include "tests/decode/decode_test_util.h"

using namespace bandlauf;
using namespace bandlauf::damage;

namespace {

constexpr double Rate = SampleRate;

// Two files of 30 blocks with noise before, between and after them (quiet seconds of
// digital silence between them, without the noise).
TSignal TwoFiles(TTimingId timing, double quietSeconds = 0) {
  std::vector<std::uint8_t> numbers;
  for (std::uint8_t n = 1; n < 30; ++n) numbers.push_back(n);
  numbers.push_back(LastBlockNumber);
  const TSignal first = ToFloat(EncodeAt(TestImage(numbers, 3), timing, VolumeDefault));
  const TSignal second = ToFloat(EncodeAt(TestImage(numbers, 4), timing, VolumeDefault));
  const TSignal quiet(static_cast<std::size_t>(3 * Rate), 0.0f);
  TSignal x = quiet;
  x.insert(x.end(), first.begin(), first.end());
  x.insert(x.end(), quiet.begin(), quiet.end());
  x.insert(x.end(), second.begin(), second.end());
  x.insert(x.end(), quiet.begin(), quiet.end());
  if (quietSeconds <= 0) return Noise(BandPass(std::move(x), Rate, 80, 6000), 30, 11);
  const auto at = first.size() + 2 * quiet.size();
  x.insert(x.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::size_t>(quietSeconds * Rate), 0.0f);
  return x;
}

// One reader over every channel, the samples pushed in uneven pieces.
std::vector<TRecording> OnePass(const std::vector<TSignal>& channels) {
  TRecordingReader reader(Rate, channels.size(), "band.wav");
  std::size_t pos = 0, step = 1;
  const std::size_t count = channels.front().size();
  while (pos < count) {
    const std::size_t n = std::min(step, count - pos);
    for (std::size_t c = 0; c < channels.size(); ++c) reader.Push(c, channels[c].data() + pos, n);
    pos += n;
    step = step * 7 % 30011 + 1;
  }
  return reader.Finish();
}

std::string Json(std::vector<TRecording> recordings) {
  TReadReport report;
  report.Recordings = std::move(recordings);
  return JsonText(ReadJson(report, true));
}

// A channel joined, as the recording one reader gives.
TRecording AsRecording(TJoinedChannel joined, int channel, std::int64_t count) {
  TRecording r;
  r.Path = "band.wav";
  r.Channel = channel;
  r.Blocks = std::move(joined.Blocks);
  r.CutAtEnd = joined.CutAtEnd;
  r.SampleRate = Rate;
  r.Samples = count;
  r.Overview = std::move(joined.Overview);
  return r;
}

// Piece k of plan read from a copy of only the samples it may read, and handed over as
// bytes, as a worker of the web page reads it and hands it to the one that joins.
TPieceRead ReadApartAndHandOver(const TPiecePlan& plan, std::size_t k, const TSignal& channel) {
  const std::int64_t first = PieceStarts(plan)[k], past = PieceEnd(plan, k);
  const TSignal window(channel.begin() + first, channel.begin() + past);
  const TSamplesAt at = [&](std::int64_t from, std::int64_t to) {
    EXPECT_GE(from, first);
    EXPECT_LE(to, past);
    return window.data() + (from - first);
  };
  std::vector<std::uint8_t> bytes;
  TBytesOut out(bytes);
  PutPieceRead(out, ReadPiece(plan, k, at));
  TBytesIn in(bytes.data(), bytes.size(), "unvollständig");
  TPieceRead read = GetPieceRead(in, plan);
  EXPECT_TRUE(in.AtEnd());
  return read;
}

// Channel c of plan with every path assembled by a joiner of its own, each given the
// pieces (in the reverse order, their half waves of that path only, as bytes) and its
// output handed to the choice as bytes; the overview of each piece comes before or after
// them.
// Pieces from `stopped` on are never read (a stop): they come as pieces marked so, with
// no overview.
TJoinedChannel PathsApart(const TPiecePlan& plan, const TSignal& channel, std::size_t& joins,
                          std::size_t stopped = std::numeric_limits<std::size_t>::max()) {
  std::vector<std::unique_ptr<TChannelJoiner>> paths;
  for (std::size_t p = 0; p < ReadingPaths; ++p)
    paths.push_back(std::make_unique<TChannelJoiner>(plan, SamplesIn(channel.data()), nullptr, p));
  TPathsChooser chooser(plan);
  const auto Bytes = [](const auto& put) {
    std::vector<std::uint8_t> bytes;
    TBytesOut out(bytes);
    put(out);
    return bytes;
  };
  for (std::size_t k = plan.Pieces(); k-- > 0;) {
    TPieceRead read;
    read.Stopped = true;
    if (k < stopped) read = ReadPiece(plan, k, SamplesIn(channel.data()));
    if (k < stopped && k % 2 == 0) chooser.AddOverview(k, read.OverviewMin, read.OverviewMax);
    for (std::size_t p = 0; p < ReadingPaths; ++p) {
      const auto piece = Bytes([&](TBytesOut& out) { PutPieceRead(out, read, p); });
      TBytesIn in(piece.data(), piece.size(), "unvollständig");
      paths[p]->Add(k, GetPieceRead(in, plan));
      const auto made = Bytes([&](TBytesOut& out) { PutPathOutput(out, paths[p]->TakePath()); });
      TBytesIn back(made.data(), made.size(), "unvollständig");
      chooser.AddPath(p, GetPathOutput(back));
    }
    if (k < stopped && k % 2 == 1) chooser.AddOverview(k, read.OverviewMin, read.OverviewMax);
  }
  TJoinedChannel joined = chooser.Take();
  joins = joined.Joins;
  return joined;
}

// The pieces that begin at the given seconds, the tasks of each step on threads of their
// own; apart: each read apart and handed over as bytes.
std::vector<TRecording> InPieces(const std::vector<TSignal>& channels, const std::vector<double>& bounds,
                                 std::size_t& joins, bool apart = false) {
  std::vector<TRecording> recordings;
  const auto count = static_cast<std::int64_t>(channels.front().size());
  joins = 0;
  const auto run = [](std::vector<std::function<void()>>& tasks) {
    std::vector<std::thread> threads;
    for (auto& task : tasks) threads.emplace_back(task);
    for (std::thread& t : threads) t.join();
  };
  for (std::size_t c = 0; c < channels.size(); ++c) {
    TPiecePlan plan{Rate, static_cast<int>(c), count, {0}};
    for (double s : bounds) plan.Bounds.push_back(std::llround(s * Rate / ReadSlice) * ReadSlice);
    plan.Bounds.push_back(count);
    // Each piece handed to the joiner by its own thread, as soon as it is read.
    TChannelJoiner joiner(plan, SamplesIn(channels[c].data()));
    std::vector<std::function<void()>> tasks;
    for (std::size_t k = 0; k < plan.Pieces(); ++k)
      tasks.push_back([&, k] {
        joiner.Add(k, apart ? ReadApartAndHandOver(plan, k, channels[c]) : ReadPiece(plan, k, SamplesIn(channels[c].data())));
      });
    run(tasks);
    EXPECT_EQ(joiner.Held(), 0u);
    TJoinedChannel joined = joiner.Take();
    joins += joined.Joins;
    TRecording r = AsRecording(std::move(joined), static_cast<int>(c), count);
    recordings.push_back(std::move(r));
  }
  return recordings;
}

// Hum levelDb under the signal from `from` to `to` seconds, switched on and off at once.
TSignal HumBetween(TSignal x, double from, double to, double levelDb) {
  const TSignal hummed = Hum(x, Rate, levelDb);
  const auto first = static_cast<std::size_t>(std::max(0.0, from * Rate));
  const auto past = std::min(x.size(), static_cast<std::size_t>(std::max(0.0, to * Rate)));
  for (std::size_t i = first; i < past; ++i) x[i] = hummed[i];
  return x;
}

// Where a piece boundary goes, from the blocks one pass read (two files of 30 blocks
// each), and the damage put there.
struct TBoundaryCase {
  const char* Name;
  std::function<double(const std::vector<TReadBlock>&)> Place;
  std::function<TSignal(TSignal, double)> Damage = [](TSignal x, double) { return x; };
};

const TBoundaryCase BoundaryCases[] = {
    {"inside a block", [](const auto& b) { return (b[40].DataStart + b[40].End) / 2; }},
    {"inside a dropout",
     [](const auto& b) { return (b[44].DataStart + b[44].End) / 2; },
     [](TSignal x, double at) { return Dropout(std::move(x), Rate, at, 40, 30); }},
    {"inside a lead-in", [](const auto& b) { return (b[30].Start + b[30].DataStart) / 2; }},
    {"inside a sync run between blocks", [](const auto& b) { return (b[35].End + b[36].DataStart) / 2; }},
    {"inside print-through",
     [](const auto& b) { return b[29].End + 0.8; },
     [](TSignal x, double) { return PrintThrough(std::move(x), Rate, -28, 1.5); }},
    {"in the gap between files", [](const auto& b) { return (b[29].End + b[30].Start) / 2; }},
    // The notches go in and out with the hum: the piece's filter starts without them
    // inside hum, or switches them on or off before the join.
    {"inside hum",
     [](const auto& b) { return (b[40].DataStart + b[40].End) / 2; },
     [](TSignal x, double at) { return HumBetween(std::move(x), at - 6, at + 6, -6); }},
    {"where hum begins",
     [](const auto& b) { return (b[40].DataStart + b[40].End) / 2; },
     [](TSignal x, double at) { return HumBetween(std::move(x), at - 0.4, at + 6, -6); }},
    {"where hum ends",
     [](const auto& b) { return (b[40].DataStart + b[40].End) / 2; },
     [](TSignal x, double at) { return HumBetween(std::move(x), at - 6, at + 0.3, -6); }},
};

}  // namespace

TEST(PieceReading, JoinedPiecesGiveWhatOnePassGivesAtEveryBoundary) {
  for (TTimingId timing : {TTimingId::tiZ9001, TTimingId::tiTurbo}) {
    const TSignal base = TwoFiles(timing);
    std::vector<TReadBlock> blocks = OnePass({base}).front().Blocks;
    std::erase_if(blocks, [](const TReadBlock& b) { return !b.Good(); });
    ASSERT_EQ(blocks.size(), 60u);
    for (const TBoundaryCase& c : BoundaryCases) {
      for (std::size_t channels : {1u, 2u}) {
        SCOPED_TRACE(std::string(c.Name) + (timing == TTimingId::tiTurbo ? ", turbo" : ", Z9001") + ", " +
                     std::to_string(channels) + " channel(s)");
        const double at = c.Place(blocks);
        const double bound = static_cast<double>(std::llround(at * Rate / ReadSlice) * ReadSlice) / Rate;
        std::vector<TSignal> signal{c.Damage(base, bound)};
        if (channels == 2) signal.push_back(Invert(Noise(signal.front(), 24, 5)));
        const std::string one = Json(OnePass(signal));
        std::size_t joins = 0;
        EXPECT_EQ(Json(InPieces(signal, {bound}, joins)), one);
        // The later piece took over: the join was made, not avoided by reading on.
        EXPECT_EQ(joins, channels);
        // Three pieces, the second one shorter than the overlap.
        EXPECT_EQ(Json(InPieces(signal, {bound - 2, bound}, joins)), one);
        // Each piece read apart and handed over as bytes: the later one still takes over.
        EXPECT_EQ(Json(InPieces(signal, {bound}, joins, true)), one);
        EXPECT_EQ(joins, channels);
        // Every path assembled apart and the copies chosen among after (three pieces).
        std::vector<TRecording> apart;
        const auto At = [](double s) { return std::llround(s * Rate / ReadSlice) * ReadSlice; };
        for (std::size_t ch = 0; ch < channels; ++ch) {
          const auto count = static_cast<std::int64_t>(signal[ch].size());
          const TPiecePlan plan{Rate, static_cast<int>(ch), count, {0, At(bound - 2), At(bound), count}};
          std::size_t made = 0;
          apart.push_back(AsRecording(PathsApart(plan, signal[ch], made), static_cast<int>(ch), count));
          EXPECT_EQ(made, 2u);
        }
        EXPECT_EQ(Json(apart), one);
      }
    }
  }
}

// Where the finders never come to the same state, the earlier one reads on: in digital
// silence the detectors' levels fall away from different heights and never meet, and the
// result is the same all the same.
TEST(PieceReading, AJoinThatCannotBeMadeReadsOn) {
  const std::vector<TSignal> signal{TwoFiles(TTimingId::tiZ9001, 3 * JoinSeconds)};
  std::vector<TReadBlock> blocks = OnePass(signal).front().Blocks;
  ASSERT_EQ(blocks.size(), 60u);
  std::size_t joins = 0;
  const double bound = blocks[29].End + 3 + JoinSeconds / 2;  // in the silence
  EXPECT_EQ(Json(InPieces(signal, {bound}, joins)), Json(OnePass(signal)));
  EXPECT_EQ(joins, 0u);
  // The finder handed over as bytes reads on as the one that read the piece would.
  EXPECT_EQ(Json(InPieces(signal, {bound}, joins, true)), Json(OnePass(signal)));
  EXPECT_EQ(joins, 0u);
  // And so does every path's joiner apart.
  const auto count = static_cast<std::int64_t>(signal.front().size());
  const TPiecePlan plan{Rate, 0, count, {0, std::llround(bound * Rate / ReadSlice) * ReadSlice, count}};
  EXPECT_EQ(Json({AsRecording(PathsApart(plan, signal.front(), joins), 0, count)}), Json(OnePass(signal)));
  EXPECT_EQ(joins, 0u);
}

// Told to stop where a piece cannot take over, the joiner stops at the first such join,
// even where the pieces after it were all there at once, and reads on through none of
// them; told nothing, it reads on to the end.
TEST(PieceReading, AJoinThatCannotBeMadeStopsWhereTold) {
  const TSignal x = TwoFiles(TTimingId::tiZ9001, 6 * JoinSeconds);
  const std::vector<TReadBlock> blocks = OnePass({x}).front().Blocks;
  ASSERT_EQ(blocks.size(), 60u);
  const auto count = static_cast<std::int64_t>(x.size());
  const auto At = [](double seconds) { return std::llround(seconds * Rate / ReadSlice) * ReadSlice; };
  const double silence = blocks[29].End + 3;
  const TPiecePlan plan{Rate, 0, count, {0, At(silence + JoinSeconds), At(silence + 3 * JoinSeconds), At(silence + 7 * JoinSeconds), count}};
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    TPieceControl control;
    control.StopWhereNotJoined = stop;
    std::int64_t farthest = 0;
    const TSamplesAt at = [&](std::int64_t from, std::int64_t to) {
      farthest = std::max(farthest, to);
      return x.data() + from;
    };
    TChannelJoiner joiner(plan, at, &control);
    for (std::size_t k = plan.Pieces(); k-- > 0;) joiner.Put(k, ReadPiece(plan, k, SamplesIn(x.data())));
    joiner.Advance();
    EXPECT_TRUE(joiner.SomeReadOn());
    const TJoinedChannel joined = joiner.Take();
    EXPECT_EQ(joined.Stopped, stop);
    EXPECT_EQ(control.Stop.load(), stop);
    if (stop) {
      EXPECT_LT(farthest, plan.Bounds[2]);
      EXPECT_LT(joined.Samples, plan.Bounds[2]);
    } else {
      EXPECT_EQ(Json({AsRecording(joined, 0, count)}), Json(OnePass({x})));
    }
  }
}

// Bytes cut short, of a piece of a longer recording, or of another piece or path than
// they are handed in as, are refused, never taken in.
TEST(PieceReading, APieceHandedOverBrokenIsRefused) {
  const TSignal x = TwoFiles(TTimingId::tiZ9001);
  const auto count = static_cast<std::int64_t>(x.size());
  const TPiecePlan plan = PlanPieces(Rate, 0, count, 3);
  ASSERT_EQ(plan.Pieces(), 3u);
  std::vector<std::uint8_t> bytes;
  TBytesOut out(bytes);
  PutPieceRead(out, ReadPiece(plan, 1, SamplesIn(x.data())));
  for (const double share : {0.0, 0.001, 0.3, 0.999}) {
    SCOPED_TRACE(share);
    TBytesIn in(bytes.data(), static_cast<std::size_t>(share * static_cast<double>(bytes.size())), "unvollständig");
    EXPECT_THROW(GetPieceRead(in, plan), Exception);
  }
  const TPiecePlan shorter = PlanPieces(Rate, 0, plan.Bounds[1], 1);
  TBytesIn in(bytes.data(), bytes.size(), "unvollständig");
  EXPECT_THROW(GetPieceRead(in, shorter), Exception);
  // Whole bytes of a piece, handed to a joiner as another piece, or to the joiner of a
  // path they do not hold: refused, and nothing is taken in.
  const auto Handed = [&](std::optional<std::size_t> onlyPath) {
    std::vector<std::uint8_t> one;
    TBytesOut put(one);
    PutPieceRead(put, ReadPiece(plan, 1, SamplesIn(x.data())), onlyPath);
    TBytesIn taken(one.data(), one.size(), "unvollständig");
    return GetPieceRead(taken, plan);
  };
  struct Case {
    std::size_t as;                     // the piece it is handed in as
    std::optional<std::size_t> holds;   // the path it holds (every path: unset)
    std::optional<std::size_t> joiner;  // the path the joiner assembles (every path: unset)
  };
  for (const Case c : {Case{0, {}, {}}, Case{2, {}, {}}, Case{1, 0, {}}, Case{1, 0, 1}}) {
    SCOPED_TRACE(c.as);
    TChannelJoiner joiner(plan, SamplesIn(x.data()), nullptr, c.joiner);
    EXPECT_THROW(joiner.Put(c.as, Handed(c.holds)), Exception);
    EXPECT_EQ(joiner.Held(), 0u);
  }
  TChannelJoiner right(plan, SamplesIn(x.data()), nullptr, 2);
  EXPECT_NO_THROW(right.Put(1, Handed(2)));
}

// Many short pieces, joined as they come in order and in the reverse order: the result is
// one pass's, and in order no more than the piece whose half waves are taken is held.
TEST(PieceReading, ManyPiecesInAnyOrderGiveOnePassAndAreFreedWhenPast) {
  const TSignal x = TwoFiles(TTimingId::tiZ9001);
  const auto count = static_cast<std::int64_t>(x.size());
  TPiecePlan plan{Rate, 0, count, {0}};
  for (std::int64_t b = std::llround(4 * Rate) / ReadSlice * ReadSlice; b < count; b += std::llround(4.5 * Rate) / ReadSlice * ReadSlice)
    plan.Bounds.push_back(b);
  plan.Bounds.push_back(count);
  ASSERT_GT(plan.Pieces(), 10u);
  const std::string one = Json(OnePass({x}));
  std::vector<TPieceRead> reads;
  for (std::size_t k = 0; k < plan.Pieces(); ++k) reads.push_back(ReadPiece(plan, k, SamplesIn(x.data())));
  TChannelJoiner inOrder(plan, SamplesIn(x.data()));
  for (std::size_t k = 0; k < plan.Pieces(); ++k) {
    inOrder.Add(k, ReadPiece(plan, k, SamplesIn(x.data())));
    EXPECT_LE(inOrder.Held(), 1u) << k;
  }
  EXPECT_EQ(Json({AsRecording(inOrder.Take(), 0, count)}), one);
  TChannelJoiner reverse(plan, SamplesIn(x.data()));
  for (std::size_t k = plan.Pieces(); k-- > 1;) reverse.Add(k, std::move(reads[k]));
  EXPECT_EQ(reverse.Held(), plan.Pieces() - 1);  // all waiting for the first
  reverse.Add(0, std::move(reads[0]));
  EXPECT_EQ(reverse.Held(), 0u);
  EXPECT_EQ(Json({AsRecording(reverse.Take(), 0, count)}), one);
}

// A stop: the pieces never read end the reading where the last one read ended, whether
// the paths are assembled together or apart.
TEST(PieceReading, PathsApartStopWhereTogetherStops) {
  const TSignal x = TwoFiles(TTimingId::tiTurbo);
  const auto count = static_cast<std::int64_t>(x.size());
  const TPiecePlan plan = PlanPieces(Rate, 0, count, 4);
  ASSERT_EQ(plan.Pieces(), 3u);
  for (std::size_t stopped : {1u, 2u}) {
    SCOPED_TRACE(stopped);
    TChannelJoiner together(plan, SamplesIn(x.data()));
    for (std::size_t k = 0; k < plan.Pieces(); ++k) {
      TPieceRead read;
      read.Stopped = true;
      together.Add(k, k < stopped ? ReadPiece(plan, k, SamplesIn(x.data())) : std::move(read));
    }
    const TJoinedChannel one = together.Take();
    std::size_t joins = 0;
    const TJoinedChannel apart = PathsApart(plan, x, joins, stopped);
    EXPECT_TRUE(one.Stopped);
    EXPECT_TRUE(apart.Stopped);
    EXPECT_GT(one.Samples, 0);
    EXPECT_LT(one.Samples, count);
    EXPECT_EQ(apart.Samples, one.Samples);
    EXPECT_EQ(Json({AsRecording(apart, 0, count)}), Json({AsRecording(one, 0, count)}));
  }
}

// The plan: pieces of MinPieceSeconds at least and MaxPieceSeconds at most, cut at
// slices, one for a short recording.
TEST(PieceReading, PlanCutsAtSlicesIntoPiecesNotTooShort) {
  const auto least = static_cast<std::int64_t>(MinPieceSeconds * Rate);
  struct Case {
    std::int64_t count;
    std::size_t pieces, expected;
  } cases[] = {{least / 2, 8, 1},    {least * 3, 8, 3},      {least * 8, 8, 8},
               {least * 240, 8, 120}, {least * 240, 1, 120}, {least * 240, 200, 200},
               {least * 4, 1, 2},     {0, 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const TPiecePlan plan = PlanPieces(Rate, 0, c.count, c.pieces);
    ASSERT_EQ(plan.Pieces(), c.expected);
    EXPECT_EQ(plan.Bounds.front(), 0);
    EXPECT_EQ(plan.Bounds.back(), c.count);
    for (std::size_t k = 1; k < plan.Pieces(); ++k) {
      EXPECT_EQ(plan.Bounds[k] % ReadSlice, 0);
      EXPECT_GT(plan.Bounds[k], plan.Bounds[k - 1]);
    }
    // Bounded in length, whatever the recording's length (cut at slices: a slice either side).
    for (std::size_t k = 0; k < plan.Pieces(); ++k)
      EXPECT_LE(plan.Bounds[k + 1] - plan.Bounds[k], std::llround(MaxPieceSeconds * Rate) + 2 * ReadSlice);
  }
}

// A stop before the reading began: nothing read, every channel cut off at its start; the
// same reading without the stop, through the tasks one after the other in the order given
// and added, gives what one reader gives.
TEST(PieceReading, TasksInOrderGiveOnePassAndAStopGivesWhatWasRead) {
  const TSignal x = TwoFiles(TTimingId::tiTurbo);
  const std::vector<TSignal> signal{x, Invert(x)};
  const std::vector<const float*> channels{signal[0].data(), signal[1].data()};
  const auto count = static_cast<std::int64_t>(x.size());
  // One after the other, each task's added tasks after it.
  const TRunTasks inOrder = [](std::vector<TTask>& tasks) {
    std::deque<std::function<void()>> queue;
    const TAddTask add = [&queue](std::function<void()> t) { queue.push_back(std::move(t)); };
    for (TTask& t : tasks) queue.push_back([&add, t] { t(add); });
    while (!queue.empty()) {
      std::function<void()> next = std::move(queue.front());
      queue.pop_front();
      next();
    }
  };
  const std::vector<TRecording> all =
      TRecordingReader::ReadInPieces(Rate, channels, count, "band.wav", std::nullopt, 3, inOrder);
  EXPECT_EQ(Json(all), Json(OnePass(signal)));
  TPieceControl control;
  control.Stop = true;
  const std::vector<TRecording> stopped =
      TRecordingReader::ReadInPieces(Rate, channels, count, "band.wav", std::nullopt, 3, inOrder, &control);
  ASSERT_EQ(stopped.size(), 2u);
  for (const TRecording& r : stopped) {
    EXPECT_TRUE(r.Blocks.empty());
    EXPECT_TRUE(r.CutAtEnd);
    EXPECT_EQ(r.Samples, 0);
  }
}

// The samples let go are read no more: spoilt as soon as they are let go, on threads
// that read pieces at once, they change nothing; and at the end all of them were let go.
TEST(PieceReading, SamplesLetGoAreReadNoMore) {
  const TSignal x = TwoFiles(TTimingId::tiZ9001);
  std::vector<TSignal> signal{x, Invert(Noise(x, 24, 5))};
  const std::string one = Json(OnePass(signal));
  const auto count = static_cast<std::int64_t>(x.size());
  ASSERT_GE(PlanPieces(Rate, 0, count, 12).Pieces(), 4u);
  std::mutex mutex;
  std::vector<std::int64_t> released(signal.size(), 0);
  TPieceControl control;
  control.ReleaseSamples = [&](int c, std::int64_t before) {
    std::lock_guard lock(mutex);
    auto& at = released[static_cast<std::size_t>(c)];
    EXPECT_GT(before, at);
    EXPECT_LE(before, count);
    for (; at < before; ++at) signal[static_cast<std::size_t>(c)][static_cast<std::size_t>(at)] = std::numeric_limits<float>::quiet_NaN();
  };
  TTaskPool pool(3);
  const TRunTasks run = [&pool](std::vector<TTask>& tasks) { pool.RunAll(tasks); };
  const std::vector<TRecording> read = TRecordingReader::ReadInPieces(
      Rate, {signal[0].data(), signal[1].data()}, count, "band.wav", std::nullopt, 3, run, &control);
  EXPECT_EQ(Json(read), one);
  EXPECT_EQ(released, std::vector<std::int64_t>(signal.size(), count));
}
