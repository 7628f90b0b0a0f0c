// SPDX-License-Identifier: MIT
// Holding stderr while a decoder library runs.
#include "decode/stderr_capture.h"

#include "decode/stderr_filter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace bandlauf {

TStderrCapture::TStderrCapture() {
  if (TStderrFilter::Installed()) {
    FFiltered = true;
    FDecoderLines = TStderrFilter::DecoderLines();
    return;
  }
  if (::fcntl(STDERR_FILENO, F_GETFD) < 0) return;  // closed: nothing reaches the user anyway
  const int memory = ::memfd_create("bandlauf-stderr", MFD_CLOEXEC);
  if (memory < 0) return;
  // Above 2, so that neither can be taken for stderr itself.
  FSaved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  FMemory = ::fcntl(memory, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(memory);
  // Text of our own still buffered goes out before, where it belongs.
  std::fflush(stderr);
  if (FSaved < 0 || FMemory < 0 || ::dup2(FMemory, STDERR_FILENO) < 0) {
    if (FSaved >= 0) ::close(FSaved);
    if (FMemory >= 0) ::close(FMemory);
    FSaved = FMemory = -1;
  }
}

TStderrCapture::~TStderrCapture() {
  if (FSaved < 0) return;
  std::fflush(stderr);
  ::dup2(FSaved, STDERR_FILENO);
  ::close(FSaved);
  ::close(FMemory);
}

bool TStderrCapture::Written() {
  if (FFiltered) {
    const unsigned long long seen = TStderrFilter::DecoderLines();
    const bool written = seen != FDecoderLines;
    FDecoderLines = seen;
    return written;
  }
  if (FMemory < 0) return false;
  // The memory file and stderr share one offset: it moved if anything was written.
  if (::lseek(FMemory, 0, SEEK_CUR) <= 0) return false;
  if (::ftruncate(FMemory, 0) == 0) ::lseek(FMemory, 0, SEEK_SET);
  return true;
}

}  // namespace bandlauf
