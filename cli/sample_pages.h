// SPDX-License-Identifier: MIT
// The memory of one channel's samples while they are decoded and read at once: mapped
// for the whole recording, its pages used again where the decoder writes next.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>

namespace bandlauf {

// One mapping of a channel's length, in whole huge pages where the system gives them.
// A page that the reading let go is moved (not copied) to where the decoder writes
// next instead of going back to the system: the system clears a page once, not once for
// every place of the recording it holds (for ten minutes at 44.1 kHz, about a tenth of
// the processor time of a reading on two cores went to clearing new pages).
class TSamplePages {
public:
  // Throws std::bad_alloc where the system gives no mapping.
  explicit TSamplePages(std::size_t bytes);
  ~TSamplePages();
  TSamplePages(const TSamplePages&) = delete;
  TSamplePages& operator=(const TSamplePages&) = delete;

  float* Data() const { return reinterpret_cast<float*>(FBase); }
  // The bytes before `before` are read no more (from any thread): their whole pages are
  // kept to be used again, or given back once the writing ended.
  void LetGo(std::size_t before);
  // The writer (one thread) writes the bytes before upTo next: pages let go are moved to
  // where it has not written yet.
  void Prepare(std::size_t upTo) {
    if (upTo > FPrepared) MoveAhead(upTo);
  }
  // No more writes come: the pages kept, and those let go from now on, go back.
  void WritingEnded();

  // What the pages are moved and given back in: a huge page (a small one on a system
  // without them divides it).
  static constexpr std::size_t Page = std::size_t{2} << 20;

private:
  void MoveAhead(std::size_t upTo);

  char* FBase = nullptr;
  std::size_t FBytes = 0;       // a whole number of pages
  std::size_t FPrepared = 0;    // the writer's: bytes before it are where it may write
  std::mutex FMutex;            // for what follows
  std::size_t FLetGo = 0;       // bytes before it were let go
  std::deque<std::size_t> FKept;  // offsets of pages let go, not moved yet
  bool FWritingEnded = false;
  bool FMoves = true;  // false once the system refused a move: pages go back at once
};

}  // namespace bandlauf
