// SPDX-License-Identifier: MIT
// Fuzz target for what the web page's workers hand each other while one recording is read
// in pieces: the pieces of a short real recording (every path, or one), as bytes cut
// short, and as pieces whose parts do not fit together (their first slice, the half waves
// and slice ends of a path, the finder, the states, the stop changed as the input says,
// then handed over as bytes), handed to a joiner of every path or of one, and what that path made handed to the
// choice among the paths' copies. What does not fit is refused with Exception; what is
// taken in is joined and assembled without harm. (The values inside the half waves and
// blocks go over as their bytes between two copies of the same program, and are not
// changed here.)
#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/errors.h"
#include "decode/piece_reading.h"
#include "tests/decode/decode_test_util.h"
#include "tests/fuzz/found_file_checks.h"

using namespace bandlauf;

namespace {

// A few blocks of the encoder's signal with silence around, long enough for three pieces.
const std::vector<float>& Signal() {
  static const std::vector<float> signal = [] {
    std::vector<float> x(static_cast<std::size_t>(SampleRate * 40), 0.0f);
    const std::vector<float> tape = damage::ToFloat(EncodeAt(TestImage({1, 2, 3, LastBlockNumber}), TTimingId::tiZ9001, VolumeDefault));
    std::copy(tape.begin(), tape.end(), x.begin() + static_cast<std::ptrdiff_t>(SampleRate * 2));
    return x;
  }();
  return signal;
}

const TPiecePlan& Plan() {
  static const TPiecePlan plan = PlanPieces(SampleRate, 0, static_cast<std::int64_t>(Signal().size()), 3);
  return plan;
}

// Piece k read, as a worker reads it.
const TPieceRead& Piece(std::size_t k) {
  static const std::vector<TPieceRead> pieces = [] {
    std::vector<TPieceRead> all;
    for (std::size_t j = 0; j < Plan().Pieces(); ++j) all.push_back(ReadPiece(Plan(), j, SamplesIn(Signal().data())));
    return all;
  }();
  return pieces[k];
}

// Piece k's bytes as a worker hands them over: every path (path unset) or one.
std::vector<std::uint8_t> PieceBytes(std::size_t k, std::optional<std::size_t> path) {
  std::vector<std::uint8_t> bytes;
  TBytesOut out(bytes);
  PutPieceRead(out, Piece(k), path);
  return bytes;
}

// Changes a piece as the input says, three bytes an edit: what, and a value.
void Change(TPieceRead& read, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    const std::size_t p = data[i] % ReadingPaths;
    const auto value = static_cast<std::int64_t>(std::int16_t(data[i + 1] << 8 | data[i + 2]));
    switch ((data[i] / ReadingPaths) % 8) {
      case 0: read.FirstSlice += value; break;
      case 1: read.Halves[p].resize(static_cast<std::size_t>(value & 0x7fff)); break;
      case 2:
        if (!read.SliceEnds[p].empty())
          read.SliceEnds[p][static_cast<std::size_t>(value & 0x7fff) % read.SliceEnds[p].size()] += static_cast<std::size_t>(value);
        break;
      case 3: read.SliceEnds[p].resize(static_cast<std::size_t>(value & 0xff)); break;
      case 4: read.Finder.reset(); break;
      case 5:
        if (!read.States.empty()) read.States[static_cast<std::size_t>(value & 0x7fff) % read.States.size()].first += value;
        break;
      case 6: read.States.clear(); break;
      default: read.Stopped = !read.Stopped; break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const TPiecePlan& plan = Plan();
  // The first byte: the piece changed, whether one path is handed over and joined, which;
  // the second: the share of its bytes kept (all of them from 255 on).
  const std::size_t changed = data[0] % plan.Pieces();
  const std::optional<std::size_t> path =
      data[0] & 0x10 ? std::optional<std::size_t>((data[0] >> 5) % ReadingPaths) : std::nullopt;
  TChannelJoiner joiner(plan, SamplesIn(Signal().data()), nullptr, path);
  std::vector<TPathOutput> made;
  try {
    for (std::size_t k = 0; k < plan.Pieces(); ++k) {
      std::vector<std::uint8_t> bytes = PieceBytes(k, path);
      if (k == changed && data[1] < 255) bytes.resize(bytes.size() * data[1] / 255);
      TBytesIn in(bytes.data(), bytes.size(), "unvollständig");
      TPieceRead read = GetPieceRead(in, plan);
      if (k == changed) {
        // Changed, and handed over as bytes once more.
        Change(read, data + 2, size - 2);
        std::vector<std::uint8_t> again;
        TBytesOut out(again);
        PutPieceRead(out, read, path);
        TBytesIn changedIn(again.data(), again.size(), "unvollständig");
        read = GetPieceRead(changedIn, plan);
      }
      joiner.Add(k, std::move(read));
      if (path) made.push_back(joiner.TakePath());
    }
  } catch (const Exception&) {
    return 0;
  }
  if (!path) {
    const TJoinedChannel joined = joiner.Take();
    double last = -1;
    for (const TReadBlock& b : joined.Blocks) {
      Check(b.Start >= last);  // in the order heard
      last = b.Start;
    }
    return 0;
  }
  // What the one path made, through bytes, to the choice (the other paths made nothing:
  // a stop after the last slice of this one).
  TPathsChooser chooser(plan);
  try {
    for (std::size_t k = 0; k < plan.Pieces(); ++k) chooser.AddOverview(k, Piece(k).OverviewMin, Piece(k).OverviewMax);
    for (const TPathOutput& output : made) {
      std::vector<std::uint8_t> bytes;
      TBytesOut out(bytes);
      PutPathOutput(out, output);
      TBytesIn in(bytes.data(), bytes.size(), "unvollständig");
      chooser.AddPath(*path, GetPathOutput(in));
    }
  } catch (const Exception&) {
  }
  return 0;
}
