// SPDX-License-Identifier: MIT
// A channel's sample memory, its pages moved ahead of the decoder once read.
#include "cli/sample_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace bandlauf {

TSamplePages::TSamplePages(std::size_t bytes) : FBytes((bytes + Page - 1) / Page * Page) {
  if (FBytes == 0) FBytes = Page;
  // One page more than needed, so that the mapping can begin on a page boundary: a page
  // is moved whole only from one boundary to another.
  const std::size_t mapped = FBytes + Page;
  void* m = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  char* start = static_cast<char*>(m);
  const auto at = reinterpret_cast<std::uintptr_t>(start);
  char* aligned = start + ((Page - at % Page) % Page);
  if (aligned > start) ::munmap(start, static_cast<std::size_t>(aligned - start));
  if (char* end = aligned + FBytes; end < start + mapped) ::munmap(end, static_cast<std::size_t>(start + mapped - end));
  FBase = aligned;
  // Huge pages where the system gives them: the kernel clears a few hundred of them for
  // an hour instead of a few hundred thousand small ones.
  ::madvise(FBase, FBytes, MADV_HUGEPAGE);
}

TSamplePages::~TSamplePages() { ::munmap(FBase, FBytes); }

void TSamplePages::LetGo(std::size_t before) {
  const std::size_t bytes = std::min(before, FBytes) / Page * Page;
  std::lock_guard lock(FMutex);
  for (; FLetGo < bytes; FLetGo += Page) {
    if (FWritingEnded || !FMoves)
      ::madvise(FBase + FLetGo, Page, MADV_DONTNEED);
    else
      FKept.push_back(FLetGo);
  }
}

void TSamplePages::MoveAhead(std::size_t upTo) {
  const std::size_t until = std::min(FBytes, (upTo + Page - 1) / Page * Page);
  std::lock_guard lock(FMutex);
  for (; FPrepared < until; FPrepared += Page) {
    if (FKept.empty()) continue;  // a new page, cleared by the system where it is first written
    const std::size_t from = FKept.front();
    FKept.pop_front();
    // The page's frames go to the place not written yet (what is mapped there holds no
    // page yet); its old place stays mapped and reads as zeros, as a page given back does.
    void* moved = ::mremap(FBase + from, Page, Page, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP,
                           FBase + FPrepared);
    if (moved == MAP_FAILED) {
      FMoves = false;
      ::madvise(FBase + from, Page, MADV_DONTNEED);
      for (const std::size_t kept : FKept) ::madvise(FBase + kept, Page, MADV_DONTNEED);
      FKept.clear();
    }
  }
}

void TSamplePages::WritingEnded() {
  std::lock_guard lock(FMutex);
  FWritingEnded = true;
  for (const std::size_t kept : FKept) ::madvise(FBase + kept, Page, MADV_DONTNEED);
  FKept.clear();
}

}  // namespace bandlauf
