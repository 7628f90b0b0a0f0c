// SPDX-License-Identifier: MIT
// The filter on stderr: a pipe, a thread reading it line by line.
#include "decode/stderr_filter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace bandlauf {

namespace {

// A line the filter writes to itself to learn that everything before it was looked at:
// the record separator and the number of the question.
constexpr char SyncMark = '\x1e';
// How long a question waits for the answer, and the end of the process for the last
// lines to go out, at most.
constexpr auto SyncWait = std::chrono::seconds(2);
constexpr auto DrainWait = std::chrono::milliseconds(500);

struct TFilterState {
  int Real = -1;  // the stderr the filter passes lines on to
  int Read = -1;  // the pipe's end the thread reads
  std::mutex Lock;
  std::condition_variable Changed;
  std::atomic<std::uint64_t> DecoderLines{0};
  // Set from before the thread takes text out of the pipe until it has looked at it.
  std::atomic<bool> Busy{false};
  std::uint64_t Asked = 0, Answered = 0;
  bool Ended = false;
};

TFilterState* State = nullptr;
std::atomic<bool> IsInstalled{false};

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Whether text that has not yet ended its line may still become a decoder line.
bool MayBeDecoderLine(std::string_view start) {
  if (start.empty() || start.front() == '[') return true;
  for (std::string_view note : DecoderNotes)
    if (note.substr(0, std::min(note.size(), start.size())) == start.substr(0, std::min(note.size(), start.size())))
      return true;
  return false;
}

void Look(TFilterState& s, std::string_view line) {
  if (IsDecoderLine(line)) {
    ++s.DecoderLines;
    return;
  }
  WriteAll(s.Real, line.data(), line.size());
  WriteAll(s.Real, "\n", 1);
}

// Takes the whole marks out of text (they may come in the middle of another thread's
// line) and answers the last question among them.
std::uint64_t TakeMarks(std::string& text) {
  std::uint64_t answered = 0;
  for (std::size_t at = 0; (at = text.find(SyncMark, at)) != std::string::npos;) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // not whole yet
    answered = std::max<std::uint64_t>(answered, std::strtoull(text.substr(at + 1, end - at - 1).c_str(), nullptr, 10));
    text.erase(at, end - at + 1);
  }
  return answered;
}

void Run(TFilterState& s) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    // Text waits in the pipe until the thread is busy with it: a question sees it either
    // there or the thread busy.
    pollfd wait{s.Read, POLLIN, 0};
    if (::poll(&wait, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    s.Busy = true;
    const ssize_t n = ::read(s.Read, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      s.Busy = false;
      continue;
    }
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    const std::uint64_t answered = TakeMarks(pending);
    std::size_t from = 0;
    for (std::size_t end; (end = pending.find('\n', from)) != std::string::npos; from = end + 1)
      Look(s, std::string_view(pending).substr(from, end - from));
    pending.erase(0, from);
    // Text that cannot become a decoder's line goes on at once, line end or not (a
    // prompt, a progress line), up to a mark not yet whole.
    if (!pending.empty() && !MayBeDecoderLine(pending)) {
      const std::size_t upTo = std::min(pending.find(SyncMark), pending.size());
      WriteAll(s.Real, pending.data(), upTo);
      pending.erase(0, upTo);
    }
    if (answered > 0) {
      const std::lock_guard lock(s.Lock);
      s.Answered = std::max(s.Answered, answered);
      s.Changed.notify_all();
    }
    s.Busy = false;
  }
  if (!pending.empty()) WriteAll(s.Real, pending.data(), pending.size());
  const std::lock_guard lock(s.Lock);
  s.Ended = true;
  s.Changed.notify_all();
}

// At the end of the process: stderr back to the real one, so that the thread reads to
// the pipe's end and passes on the last lines.
void PutBack() {
  TFilterState& s = *State;
  std::fflush(stderr);
  ::dup2(s.Real, STDERR_FILENO);
  std::unique_lock lock(s.Lock);
  s.Changed.wait_for(lock, DrainWait, [&] { return s.Ended; });
}

}  // namespace

bool IsDecoderLine(std::string_view line) {
  if (line.starts_with('[')) {
    const std::size_t close = line.find(']');
    return close != std::string_view::npos && line.substr(0, close).find(DecoderLineSource) != std::string_view::npos;
  }
  return std::any_of(DecoderNotes.begin(), DecoderNotes.end(), [&](std::string_view n) { return line.starts_with(n); });
}

bool TStderrFilter::Install() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::fcntl(STDERR_FILENO, F_GETFD) < 0) return;  // closed: nothing reaches the user anyway
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) return;
    auto* s = new TFilterState;
    s->Real = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    s->Read = fds[0];
    std::fflush(stderr);
    if (s->Real < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
      if (s->Real >= 0) ::close(s->Real);
      ::close(fds[0]);
      ::close(fds[1]);
      delete s;
      return;
    }
    ::close(fds[1]);
    try {
      std::thread(Run, std::ref(*s)).detach();
    } catch (...) {
      ::dup2(s->Real, STDERR_FILENO);
      ::close(s->Real);
      ::close(s->Read);
      delete s;
      return;
    }
    State = s;
    IsInstalled = true;
    std::atexit(PutBack);
  });
  return IsInstalled;
}

bool TStderrFilter::Installed() { return IsInstalled; }

std::uint64_t TStderrFilter::DecoderLines() {
  if (!IsInstalled) return 0;
  TFilterState& s = *State;
  std::fflush(stderr);
  // Nothing in the pipe and the thread idle: every line written before was looked at.
  int waiting = 0;
  if (::ioctl(s.Read, FIONREAD, &waiting) == 0 && waiting == 0 && !s.Busy) return s.DecoderLines;
  std::uint64_t asked;
  {
    const std::lock_guard lock(s.Lock);
    asked = ++s.Asked;
  }
  const std::string mark = std::string(1, SyncMark) + std::to_string(asked) + "\n";
  WriteAll(STDERR_FILENO, mark.data(), mark.size());
  std::unique_lock lock(s.Lock);
  s.Changed.wait_for(lock, SyncWait, [&] { return s.Answered >= asked || s.Ended; });
  return s.DecoderLines;
}

}  // namespace bandlauf
