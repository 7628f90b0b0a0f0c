// SPDX-License-Identifier: MIT
// The promises every found file keeps, checked by the fuzz targets that make files
// from blocks (files_fuzz) and from audio bytes (read_fuzz).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "merge/tape_files.h"
#include "merge/write_files.h"

namespace bandlauf {

// Names the broken promise by its file and line before aborting.
#define Check(ok) ::bandlauf::CheckAt((ok), __FILE__, __LINE__)
inline void CheckAt(bool ok, const char* file, int line) {
  if (ok) return;
  std::fprintf(stderr, "%s:%d: Zusicherung verletzt\n", file, line);
  std::abort();
}

// One found file, made from recordings in all: blocks, their states and numbers, its
// bytes as a tape file and its name.
inline void CheckFoundFile(const TFoundFile& f, std::size_t recordings) {
  Check(!f.Blocks.empty());
  bool missing = false, allGood = true;
  for (const TFileBlock& b : f.Blocks) {
    Check((b.State == TBlockState::bsMissing) == (b.Recording < 0));
    Check(b.Recording < static_cast<int>(recordings));
    if (b.State == TBlockState::bsMissing)
      for (std::size_t i = 1; i < BlockSize; ++i) Check(b.Read.Bytes[i] == 0);
    else
      Check(b.Read.Start >= 0);
    // A voted block is no one copy's reading: its bytes and its sum agree.
    if (b.State == TBlockState::bsGood)
      Check(b.Made == TBlockMade::bmVoted ? b.Read.SumRead == b.Read.SumComputed : b.Read.Good());
    Check(b.Made != TBlockMade::bmRepaired || b.Read.Repaired);
    missing = missing || b.State == TBlockState::bsMissing;
    allGood = allGood && b.State == TBlockState::bsGood;
  }
  Check(!f.Complete || !missing);
  Check(f.Ok() == (f.Complete && allGood));
  Check(static_cast<std::size_t>(f.GoodBlocks()) <= f.Blocks.size());
  Check(f.MissingNumbers().empty() == !missing);
  // Later parts begin inside the file, in order, each with at least one block.
  for (std::size_t k = 0; k < f.PartStarts.size(); ++k)
    Check(f.PartStarts[k] > (k == 0 ? 0 : f.PartStarts[k - 1]) && f.PartStarts[k] < f.Blocks.size());
  // Whole blocks only.
  Check(TapeFileBytes(f).size() == TapeMagic.size() + f.Blocks.size() * BlockSize);
  const std::string name = TapeFileBaseName(f);
  Check(!name.empty() && name.find('/') == std::string::npos && name.front() != '.');
}

// Within each part of a file, the numbers of its blocks that are not bad follow on from
// each other by their places (a bad block keeps the number as read); the last may be
// the one that ends the part. read_fuzz checks it on the blocks its readers hear.
inline void CheckNumbersFollowOn(const TFoundFile& f) {
  for (std::size_t part = 0; part < f.Parts(); ++part) {
    const std::size_t from = part == 0 ? 0 : f.PartStarts[part - 1];
    const std::size_t to = part < f.PartStarts.size() ? f.PartStarts[part] : f.Blocks.size();
    std::optional<std::size_t> first;
    for (std::size_t i = from; i < to; ++i) {
      if (f.Blocks[i].State == TBlockState::bsBad) continue;
      const bool last = i + 1 == to && f.Blocks[i].Number() == LastBlockNumber;
      if (!first && !last) first = i;
      if (first && !last)
        Check(f.Blocks[i].Number() == static_cast<std::uint8_t>(f.Blocks[*first].Number() + (i - *first)));
    }
  }
}

}  // namespace bandlauf
