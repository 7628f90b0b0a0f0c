// SPDX-License-Identifier: MIT
// The files of several recordings of one tape merged: the same file is the same header
// block; a block good in any recording is taken.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <span>

#include "decode/block_repair.h"
#include "merge/tape_files.h"
#include "tape/timings.h"

namespace bandlauf {

namespace {

bool SameContent(const TReadBlock& a, const TReadBlock& b) { return a.Bytes == b.Bytes && a.SumRead == b.SumRead; }

bool HeaderGood(const TRecordingFile& f) { return f.Blocks.front() && f.Blocks.front()->Good(); }

// Where a file whose header block is bad or missing fits a group: the shift of its
// places that lines up most of its good blocks with good blocks of the same number and
// bytes, and how many more blocks agree than differ there.
struct TFit {
  int Score = 0;
  std::ptrdiff_t Shift = 0;
};

TFit Fit(const TRecordingFile& part, const std::vector<const TRecordingFile*>& group) {
  std::map<std::ptrdiff_t, int> votes;
  for (std::size_t i = 0; i < part.Blocks.size(); ++i) {
    const auto& mine = part.Blocks[i];
    if (!mine || !mine->Good()) continue;
    for (const TRecordingFile* other : group)
      for (std::size_t j = 0; j < other->Blocks.size(); ++j) {
        const auto& theirs = other->Blocks[j];
        if (theirs && theirs->Good() && theirs->Number() == mine->Number() && SameContent(*mine, *theirs))
          ++votes[static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(i)];
      }
  }
  TFit best;
  for (const auto& [shift, count] : votes) {
    int score = count;
    for (std::size_t i = 0; i < part.Blocks.size(); ++i) {
      const auto& mine = part.Blocks[i];
      const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + shift;
      if (!mine || !mine->Good() || j < 0) continue;
      for (const TRecordingFile* other : group) {
        const auto at = static_cast<std::size_t>(j);
        const TReadBlock* theirs = at < other->Blocks.size() && other->Blocks[at] ? &*other->Blocks[at] : nullptr;
        if (theirs && theirs->Good() && !SameContent(*mine, *theirs)) --score;
      }
    }
    if (score > best.Score) best = {score, shift};
  }
  return best;
}

// The file with its places moved by shift (blocks that would come before the header
// block are dropped).
TRecordingFile Shifted(const TRecordingFile& part, std::ptrdiff_t shift) {
  TRecordingFile moved = part;
  auto& blocks = moved.Blocks;
  if (shift > 0) blocks.insert(blocks.begin(), static_cast<std::size_t>(shift), std::nullopt);
  const auto drop = std::min<std::ptrdiff_t>(-shift, static_cast<std::ptrdiff_t>(blocks.size()) - 1);
  if (drop > 0) blocks.erase(blocks.begin(), blocks.begin() + drop);
  return moved;
}

// A file of which no block was read good can only be told by its bytes: the share of
// its bytes (numbers and sums included) equal to those of the group at the same
// places. 0 when the group holds a copy from the same recording or of another timing.
// Bytes of unrelated files agree about one time in 256; a damaged copy agrees in most.
double Agreement(const TRecordingFile& part, const std::vector<const TRecordingFile*>& group) {
  std::size_t same = 0, compared = 0;
  for (const TRecordingFile* other : group)
    if (other->Recording == part.Recording) return 0;
  for (std::size_t i = 0; i < part.Blocks.size(); ++i) {
    if (!part.Blocks[i]) continue;
    const TReadBlock& mine = *part.Blocks[i];
    const TReadBlock* theirs = nullptr;
    for (const TRecordingFile* other : group)
      if (i < other->Blocks.size() && other->Blocks[i] && (!theirs || (!theirs->Good() && other->Blocks[i]->Good())))
        theirs = &*other->Blocks[i];
    if (!theirs) continue;
    if (theirs->Timing != mine.Timing) return 0;
    for (std::size_t k = 0; k < BlockSize; ++k) same += mine.Bytes[k] == theirs->Bytes[k] ? 1 : 0;
    same += mine.SumRead == theirs->SumRead ? 1 : 0;
    compared += BlockSize + 1;
  }
  return compared == 0 ? 0 : static_cast<double>(same) / static_cast<double>(compared);
}

// Most bytes agree: the same file read badly, not another file.
constexpr double MinAgreement = 0.5;

// The damaged copy to keep when no good one exists: a framed one before one that was
// cut, then the surest.
bool Better(const TReadBlock& a, const TReadBlock& b) {
  if (a.Framed != b.Framed) return a.Framed;
  return a.Quality > b.Quality;
}

// One copy of a block at its place, from its recording.
struct TCopyAt {
  const TReadBlock* Block = nullptr;
  int Recording = -1;
};

// A copy's bytes as the vote weighs them, place by place: the value and how sure it was
// read (below 0 where nothing was decided).
struct TVoteCopy {
  std::array<std::uint8_t, BlockBytesRead> Value{};
  std::array<float, BlockBytesRead> Margin{};
};

TVoteCopy VoteCopyOf(const TReadBlock& b) {
  TVoteCopy c;
  for (int i = 0; i < BlockBytesRead; ++i) {
    c.Value[static_cast<std::size_t>(i)] = b.ByteRead(i);
    c.Margin[static_cast<std::size_t>(i)] = b.ByteMargin(i);
  }
  return c;
}

// A slip (a separator lost or added that the framing did not catch) moves every byte
// after it by one place, or two: places tried, and how many more bytes after the slip
// must agree with the other copy moved than unmoved, and what share of them, before a
// copy is moved back. Bytes of unrelated places agree about one time in 256.
constexpr int MaxSlip = 2;
constexpr int MinSlipGain = 8;
constexpr double MinSlipAgreement = 0.75;

// Moves copy back into its places where, from some place on, it agrees with ref one or
// two places off; the bytes at the slip are undecided.
void AlignTo(const TVoteCopy& ref, TVoteCopy& copy) {
  auto agree = [&](int at, int from) {
    const auto a = static_cast<std::size_t>(at), b = static_cast<std::size_t>(from);
    return ref.Margin[a] >= 0 && copy.Margin[b] >= 0 && ref.Value[a] == copy.Value[b] ? 1 : 0;
  };
  int bestGain = 0, bestShift = 0, bestFrom = 0;
  for (int shift = -MaxSlip; shift <= MaxSlip; ++shift) {
    if (shift == 0) continue;
    // From the end back: moved and unmoved agreement over places p.. (ref's places).
    int gain = 0, moved = 0, compared = 0;
    for (int p = BlockBytesRead - 1; p >= 1; --p) {
      const int from = p - shift;
      if (from < 0 || from >= BlockBytesRead) continue;
      const int m = agree(p, from);
      gain += m - agree(p, p);
      moved += m;
      compared += ref.Margin[static_cast<std::size_t>(p)] >= 0 && copy.Margin[static_cast<std::size_t>(from)] >= 0 ? 1 : 0;
      if (gain > bestGain && moved >= MinSlipAgreement * compared) {
        bestGain = gain;
        bestShift = shift;
        bestFrom = p;
      }
    }
  }
  if (bestGain < MinSlipGain) return;
  const TVoteCopy was = copy;
  for (int p = bestFrom; p < BlockBytesRead; ++p) {
    const int from = p - bestShift;
    const auto at = static_cast<std::size_t>(p);
    if (from < 0 || from >= BlockBytesRead) {
      copy.Margin[at] = -1;
      continue;
    }
    copy.Value[at] = was.Value[static_cast<std::size_t>(from)];
    copy.Margin[at] = was.Margin[static_cast<std::size_t>(from)];
  }
  // The bytes at the slip itself are in doubt.
  for (int p = std::max(0, bestFrom - MaxSlip); p < bestFrom; ++p)
    if (ref.Margin[static_cast<std::size_t>(p)] < 0 || ref.Value[static_cast<std::size_t>(p)] != copy.Value[static_cast<std::size_t>(p)])
      copy.Margin[static_cast<std::size_t>(p)] = -1;
}

// A byte's vote is clear where the copies agree, or where the value it goes to weighs at
// least this many times all other values together and is not doubtful itself (each copy
// weighs as sure as its byte was read).
constexpr float VoteLead = 2;

struct TVoteResult {
  std::array<std::uint8_t, BlockBytesRead> Bytes{};
  float Sure = 1;
  bool Clear = true;
  std::vector<int> Disputed;
  bool Taken() const {
    return Clear && BlockSum(std::span(Bytes).subspan(TBlockLayout::Data.Offset, BlockDataSize)) == Bytes[BlockSize];
  }
};

TVoteResult Tally(const std::vector<TVoteCopy>& copies) {
  TVoteResult r;
  for (int at = 0; at < BlockBytesRead; ++at) {
    const auto a = static_cast<std::size_t>(at);
    std::array<float, 256> weight{};
    float total = 0;
    bool differ = false;
    for (const TVoteCopy& c : copies) {
      const float w = std::max(0.0f, c.Margin[a]);
      weight[c.Value[a]] += w;
      total += w;
      differ = differ || c.Value[a] != copies.front().Value[a];
    }
    if (differ) r.Disputed.push_back(at);
    const auto winner = std::max_element(weight.begin(), weight.end());
    const float rest = total - *winner;
    r.Clear = r.Clear && *winner > 0 && *winner >= VoteLead * rest && (rest == 0 || *winner >= DoubtfulMargin);
    r.Bytes[a] = static_cast<std::uint8_t>(winner - weight.begin());
    r.Sure = std::min(r.Sure, std::min(1.0f, *winner));  // several sure copies are no surer than one
  }
  return r;
}

// Where no copy is good: the block built byte by byte from the copies, each byte the
// value its copies' confidence favours. The copies are first lined up: each in turn is
// the one the others are moved back to where they slipped against it, and the first
// lining-up whose vote is taken wins (else the one with the fewest places in dispute).
// Taken (State good, Made voted) only where every byte's vote is clear and the sum
// matches; either way the places where the copies disagreed are kept.
void Vote(const std::vector<TCopyAt>& copies, TFileBlock& out) {
  std::vector<TVoteCopy> read;
  for (const TCopyAt& c : copies) read.push_back(VoteCopyOf(*c.Block));
  TVoteResult best = Tally(read);
  for (std::size_t ref = 0; ref < read.size() && !best.Taken(); ++ref) {
    std::vector<TVoteCopy> lined = read;
    for (std::size_t k = 0; k < lined.size(); ++k)
      if (k != ref) AlignTo(read[ref], lined[k]);
    TVoteResult r = Tally(lined);
    if (r.Taken() || r.Disputed.size() < best.Disputed.size()) best = std::move(r);
  }
  out.DisputedBytes = best.Disputed;
  if (!best.Taken()) return;
  out.Read = *copies.front().Block;
  std::copy(best.Bytes.begin(), best.Bytes.begin() + BlockSize, out.Read.Bytes.begin());
  out.Read.SumRead = out.Read.SumComputed = best.Bytes[BlockSize];
  out.Read.Quality = best.Sure;
  out.Recording = copies.front().Recording;
  out.State = TBlockState::bsGood;
  out.Made = TBlockMade::bmVoted;
}

TFileBlock MergeBlock(const std::vector<const TRecordingFile*>& group, std::size_t i) {
  TFileBlock out;
  const TReadBlock* best = nullptr;
  int bestRecording = -1;
  bool anyGood = false;
  std::vector<TCopyAt> copies;
  for (const TRecordingFile* part : group) {
    if (i >= part->Blocks.size() || !part->Blocks[i]) continue;
    const TReadBlock& copy = *part->Blocks[i];
    copies.push_back({&copy, part->Recording});
    out.Heard.push_back({part->Recording, copy.Start, copy.Good()});
    if (copy.Good()) {
      // The first good copy; one read as it is goes before the same bytes repaired, and
      // one whose number was read before one whose number its place gave.
      const bool surer = (best && best->Repaired && !copy.Repaired) ||
                         (best && best->NumberFromPlace && !copy.NumberFromPlace);
      if (!anyGood || (surer && SameContent(copy, *best))) {
        if (!anyGood) out.State = TBlockState::bsGood;
        anyGood = true;
        best = &copy;
        bestRecording = part->Recording;
      } else if (!SameContent(copy, *best)) {
        out.State = TBlockState::bsDisputed;
      }
    } else if (!anyGood && (!best || Better(copy, *best))) {
      best = &copy;
      bestRecording = part->Recording;
      out.State = TBlockState::bsBad;
    }
  }
  std::stable_sort(out.Heard.begin(), out.Heard.end(),
                   [](const TBlockHeard& a, const TBlockHeard& b) { return a.Recording < b.Recording; });
  // Good copies that differ within one recording, read along two paths, are as much in
  // dispute as those of two recordings.
  if (anyGood && best->PathsDiffer) out.State = TBlockState::bsDisputed;
  if (best) {
    out.Read = *best;
    out.Recording = bestRecording;
    out.Made = anyGood && best->Repaired ? TBlockMade::bmRepaired : TBlockMade::bmRead;
  }
  if (!anyGood && copies.size() > 1) Vote(copies, out);
  return out;
}

// The copy one recording holds: the mean level of its blocks and the speed its sync
// waves tell.
TFileCopy CopyOf(const TRecordingFile& part) {
  TFileCopy copy;
  copy.Recording = part.Recording;
  double level = 0, speed = 0;
  int levels = 0, speeds = 0;
  for (const auto& b : part.Blocks) {
    if (!b) continue;
    level += b->Level;
    ++levels;
    if (b->SyncWave > 0) {
      const TTimingId id = b->Timing == TReadTiming::rtTurbo ? TTimingId::tiTurbo : TTimingId::tiZ9001;
      speed += static_cast<double>(TimingOf(id).OneSamples) / SampleRate / b->SyncWave;
      ++speeds;
    }
  }
  if (levels > 0) copy.Level = static_cast<float>(level / levels);
  if (speeds > 0) copy.Speed = speed / speeds;
  return copy;
}

TFoundFile BuildFile(const std::vector<const TRecordingFile*>& group) {
  // The part whose header is good (if any) gives the numbering and the length.
  const TRecordingFile* lead = group.front();
  for (const TRecordingFile* part : group)
    if (HeaderGood(*part)) {
      lead = part;
      break;
    }
  std::size_t total = 0;
  bool closed = false;
  for (const TRecordingFile* part : group) {
    total = std::max(total, part->Blocks.size());
    closed = closed || part->EndClosed;
  }
  // Where no recording shows the file's end, its header tells how long it is.
  // 0 when not known.
  const std::size_t length = HeaderGood(*lead) && lead->Length ? static_cast<std::size_t>(*lead->Length) : 0;
  if (!closed) total = std::max(total, length);

  TFoundFile file;
  file.Blocks.reserve(total);
  for (std::size_t i = 0; i < total; ++i) {
    TFileBlock block = MergeBlock(group, i);
    if (block.State == TBlockState::bsMissing) {
      const bool lastOfMc = !closed && length > 0 && i + 1 == total && KindOf(HeaderOf(*lead->Blocks.front())) == TFileKind::fkMC;
      block.Read.Bytes[0] = lastOfMc ? LastBlockNumber : static_cast<std::uint8_t>((lead->FirstNumber + i) & 0xFF);
    }
    file.Blocks.push_back(block);
  }
  const TFileBlock& header = file.Blocks.front();
  file.HeaderGood = header.State == TBlockState::bsGood;
  file.Header = HeaderOf(header.Read);
  for (const TFileBlock& b : file.Blocks)
    if (b.State != TBlockState::bsMissing) {
      file.Timing = b.Read.Timing;
      break;
    }
  // The end is known where a recording shows it, or when the header's length is filled
  // (a damaged last block may have lost its number 0xFF).
  const bool endKnown = closed || (length > 0 && total >= length);
  for (const TRecordingFile* part : group) file.Copies.push_back(CopyOf(*part));
  std::stable_sort(file.Copies.begin(), file.Copies.end(),
                   [](const TFileCopy& a, const TFileCopy& b) { return a.Recording < b.Recording; });
  file.Complete = endKnown && std::none_of(file.Blocks.begin(), file.Blocks.end(),
                                           [](const TFileBlock& b) { return b.State == TBlockState::bsMissing; });
  return file;
}

}  // namespace

const char* StateKey(TBlockState state) {
  switch (state) {
    case TBlockState::bsGood: return "good";
    case TBlockState::bsBad: return "bad";
    case TBlockState::bsDisputed: return "disputed";
    case TBlockState::bsMissing: return "missing";
  }
  return "";
}

bool TFoundFile::Ok() const {
  return Complete &&
         std::all_of(Blocks.begin(), Blocks.end(), [](const TFileBlock& b) { return b.State == TBlockState::bsGood; });
}

std::size_t TFoundFile::PartOf(std::size_t i) const {
  return static_cast<std::size_t>(std::upper_bound(PartStarts.begin(), PartStarts.end(), i) - PartStarts.begin());
}

std::vector<std::uint8_t> TFoundFile::MissingNumbers() const {
  std::vector<std::uint8_t> numbers;
  for (const TFileBlock& b : Blocks)
    if (b.State == TBlockState::bsMissing) numbers.push_back(b.Number());
  return numbers;
}

int TFoundFile::GoodBlocks() const {
  return static_cast<int>(
      std::count_if(Blocks.begin(), Blocks.end(), [](const TFileBlock& b) { return b.State == TBlockState::bsGood; }));
}

std::vector<TFoundFile> MergeFiles(const std::vector<TRecording>& recordings) {
  std::vector<TRecordingFile> parts;
  for (std::size_t r = 0; r < recordings.size(); ++r) {
    std::vector<TRecordingFile> found = SplitFiles(recordings[r].Blocks, static_cast<int>(r), recordings[r].CutAtEnd);
    std::move(found.begin(), found.end(), std::back_inserter(parts));
  }

  // Each group: the indices of its parts, in the order of the parts.
  std::vector<std::vector<std::size_t>> groups;
  // A file saved twice on one tape (a safety copy, or a new version under the same
  // header) stays two files: the k-th file with a header in one recording meets the
  // k-th with that header in the others.
  using THeaderKey = std::pair<std::array<std::uint8_t, BlockSize>, int>;
  std::map<THeaderKey, std::size_t> byHeader;
  std::map<std::pair<std::array<std::uint8_t, BlockSize>, int>, int> seen;  // (header, recording) -> count
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (!HeaderGood(parts[p]) || parts[p].Continues) continue;
    const auto& header = parts[p].Blocks.front()->Bytes;
    const int occurrence = seen[{header, parts[p].Recording}]++;
    auto [it, added] = byHeader.try_emplace(THeaderKey{header, occurrence}, groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(p);
  }
  auto members = [&](const std::vector<std::size_t>& g) {
    std::vector<const TRecordingFile*> m;
    for (std::size_t p : g) m.push_back(&parts[p]);
    return m;
  };
  // Each part's place in its recording's order of files (a later part of a file counts
  // with its file).
  std::vector<std::size_t> ordinal(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p)
    ordinal[p] = p > 0 && parts[p - 1].Recording == parts[p].Recording
                     ? ordinal[p - 1] + (parts[p].Continues ? 0 : 1)
                     : 0;
  const std::size_t withHeader = groups.size();
  std::vector<std::size_t> groupOf(parts.size(), SIZE_MAX);
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (std::size_t p : groups[g]) groupOf[p] = g;
  // The later parts: the k-th later part after a file joins the k-th later parts after
  // the other copies of that file. Those after a file with a good header first, so that
  // a part without a header from another recording, where its join was not clean, can
  // still find its copies.
  std::map<std::pair<std::size_t, std::size_t>, std::vector<std::size_t>> later;  // (group, k) -> parts
  const auto collectLater = [&] {
    for (std::size_t p = 0, k = 0; p < parts.size(); ++p) {
      k = parts[p].Continues ? k + 1 : 0;
      if (k == 0 || p < k || groupOf[p] != SIZE_MAX || groupOf[p - k] == SIZE_MAX) continue;
      later[{groupOf[p - k], k}].push_back(p);
      groupOf[p] = groups.size() + p;  // placed, in no group of its own
    }
  };
  collectLater();
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (HeaderGood(parts[p]) || parts[p].Continues) continue;
    std::size_t best = groups.size();
    TFit bestFit;
    for (std::size_t g = 0; g < withHeader; ++g)
      if (const TFit fit = Fit(parts[p], members(groups[g])); fit.Score > bestFit.Score) {
        bestFit = fit;
        best = g;
      }
    std::vector<std::size_t>* bestLater = nullptr;
    for (auto& [key, lp] : later)
      if (const TFit fit = Fit(parts[p], members(lp)); fit.Score > bestFit.Score) {
        bestFit = fit;
        bestLater = &lp;
      }
    if (bestLater) {
      parts[p] = Shifted(parts[p], bestFit.Shift);
      bestLater->push_back(p);
      groupOf[p] = groups.size() + p;
      continue;
    }
    if (best == groups.size()) {
      // Nothing good to match: the group its bytes agree with most, the one at the same
      // place in its recording's order of files before any other.
      double bestAgreement = MinAgreement;
      for (std::size_t g = 0; g < withHeader; ++g) {
        double agreement = Agreement(parts[p], members(groups[g]));
        if (agreement <= MinAgreement) continue;
        for (std::size_t q : groups[g])
          if (ordinal[q] == ordinal[p]) agreement += 1;
        if (agreement > bestAgreement) {
          bestAgreement = agreement;
          best = g;
        }
      }
    }
    if (bestFit.Shift != 0) parts[p] = Shifted(parts[p], bestFit.Shift);
    if (best == groups.size()) groups.emplace_back();
    groups[best].push_back(p);
    groupOf[p] = best;
  }
  // Later parts after a file whose header was not good.
  collectLater();
  for (auto& g : groups) std::sort(g.begin(), g.end());
  for (auto& [key, lp] : later) std::sort(lp.begin(), lp.end());
  // The files in the order they were first heard.
  std::vector<std::size_t> order(groups.size());
  for (std::size_t g = 0; g < order.size(); ++g) order[g] = g;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return groups[a].front() < groups[b].front(); });

  std::vector<TFoundFile> files;
  for (const std::size_t g : order) {
    TFoundFile file = BuildFile(members(groups[g]));
    for (std::size_t k = 1;; ++k) {
      const auto it = later.find({g, k});
      if (it == later.end()) break;
      const TFoundFile part = BuildFile(members(it->second));
      file.PartStarts.push_back(file.Blocks.size());
      file.Blocks.insert(file.Blocks.end(), part.Blocks.begin(), part.Blocks.end());
      file.Complete = file.Complete && part.Complete;
    }
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace bandlauf
