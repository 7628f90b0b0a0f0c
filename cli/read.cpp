// SPDX-License-Identifier: MIT
// bandlauf-cli read.
#include "cli/read.h"
#include "cli/console.h"
#include "cli/read_result.h"
#include "cli/sample_pages.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <deque>
#include <filesystem>
#include <future>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>

#include "common/errors.h"
#include "common/format.h"
#include "common/latin1.h"
#include "decode/audio_file.h"
#include "decode/task_pool.h"
#include "merge/save_files.h"
#include "merge/write_files.h"

namespace bandlauf {

// Turns recording files into tape files in two stages that share one TReadReport: reading fills
// Recordings, then writing merges those and fills Files. An Exception is caught per recording or
// per tape file, so one failure adds to Failures and the loop goes on.
void WriteFoundFiles(TReadReport& run, const std::string& folder, std::ostream& err) {
  for (TFoundFile& file : MergeFiles(run.Recordings)) {
    try {
      std::string path = WriteTapeFile(file, folder);
      std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
      // The absolute form is computed beforehand because path is moved from here.
      run.Files.push_back({std::move(file), std::move(path), {}, std::move(absolute)});
    } catch (const Exception& e) {
      PrintMessage(err, PrintableText(e.what()));
      // file is still whole here, since it is moved only after WriteTapeFile has succeeded.
      run.Files.push_back({std::move(file), {}, e.what()});
      ++run.Failures;
    }
  }
}

TReadReport ReadRecordingsAtOnce(const std::vector<std::string>& paths, std::ostream& err,
                                 const TReadOptions& options);

namespace {

// Blocks up to this size come from the allocator's arenas (its largest setting), and
// up to this much freed memory stays with the process.
constexpr int KeptBlockBytes = 32 << 20;
constexpr int KeptFreeBytes = 256 << 20;

// What a recording's reading gave: its channels, or the message why it could not be read.
struct TRecordingRead {
  std::string Path;
  std::vector<TRecording> Channels;
  std::optional<std::string> Error;
  std::future<void> Done;
  TPieceControl Control;
  std::int64_t Count = 0;  // samples of each channel
  std::int64_t Work = 0;   // samples of all channels
  double Rate = 0;
  std::size_t Decoded = 0;  // samples held in memory while it waits
  std::optional<TRecordingFault> Fault;
};

// A recording's samples as they are decoded, for reading them meanwhile: where the file
// declares its length, the channels have it from the start and the reading waits for
// what has not arrived yet.
class TSampleBuffer {
public:
  double Rate = 0;
  // How far the decoder may be ahead of what the reading let go, in seconds: at least
  // SamplesAheadSeconds, and room for every thread to read a piece of its own.
  double AheadSeconds = SamplesAheadSeconds;
  // Samples of unknown length grow here (or all of a file decoded again).
  std::vector<std::vector<float>> Channels;

  ~TSampleBuffer() { Release(); }
  // Where each channel's samples are.
  std::vector<const float*> Pointers() const {
    std::vector<const float*> p;
    for (std::size_t c = 0; c < ChannelCount(); ++c) p.push_back(FMapped.empty() ? Channels[c].data() : FMapped[c]->Data());
    return p;
  }
  std::size_t ChannelCount() const { return FMapped.empty() ? Channels.size() : FMapped.size(); }
  // Samples of unknown length were all decoded before their reading began: once it
  // ended, they go at once.
  void ReleaseGrown() {
    if (FMapped.empty()) std::vector<std::vector<float>>().swap(Channels);
  }
  // Gives the memory back.
  void Release() {
    FMapped.clear();
    Channels.clear();
  }

  // The sink the decoder fills; start(count) is called once the length is known.
  TDecodeSink Sink(const std::function<void(std::int64_t count)>& start) {
    TDecodeSink sink;
    sink.Format = [this, start](double rate, std::size_t channels, std::int64_t frames) {
      Rate = rate;
      FDeclared = frames;
      FFilled.assign(channels, 0);
      if (frames > 0) {
        FReleased.assign(channels, 0);
        for (std::size_t c = 0; c < channels; ++c)
          FMapped.push_back(std::make_unique<TSamplePages>(static_cast<std::size_t>(frames) * sizeof(float)));
        start(frames);
      } else {
        Channels.assign(channels, {});
      }
    };
    sink.Samples = [this](std::size_t c, const float* s, std::size_t n) {
      if (FDeclared < 0) {
        Channels[c].insert(Channels[c].end(), s, s + n);
      } else {
        const std::size_t fit = std::min(n, static_cast<std::size_t>(FDeclared) - FFilled[c]);
        float* to = FMapped[c]->Data() + FFilled[c];
        if (s != to) {  // else decoded in place (Room)
          FMapped[c]->Prepare((FFilled[c] + fit) * sizeof(float));
          std::copy(s, s + fit, to);
        }
        FOver = FOver || fit < n;
        FFilled[c] += fit;
        if (c + 1 == FMapped.size()) Arrived(static_cast<std::int64_t>(FFilled[c]));
        HoldBack(static_cast<std::int64_t>(FFilled[c]));
      }
    };
    // One channel is decoded straight into its place, where all of the count samples
    // still fit.
    sink.Room = [this](std::size_t count) -> float* {
      if (FMapped.size() != 1 || FFilled[0] + count > static_cast<std::size_t>(FDeclared)) return nullptr;
      FMapped[0]->Prepare((FFilled[0] + count) * sizeof(float));
      return FMapped[0]->Data() + FFilled[0];
    };
    return sink;
  }
  // Returns once count samples of every channel are there, or no more come.
  void Await(std::int64_t count) {
    if (FArrived.load() >= count) return;
    std::unique_lock lock(FMutex);
    FWaiting.push_back(count);
    FWanted.store(*std::min_element(FWaiting.begin(), FWaiting.end()));
    FChanged.wait(lock, [&] { return FArrived.load() >= count || FFinished; });
    FWaiting.erase(std::find(FWaiting.begin(), FWaiting.end(), count));
    FWanted.store(FWaiting.empty() ? NoneWanted : *std::min_element(FWaiting.begin(), FWaiting.end()));
  }
  // The samples of channel c before `before` are read no more: their pages are used
  // again for the samples still to come (or go back to the system once all came), and
  // the decoder may go on by as many.
  void Drop(int c, std::int64_t before) {
    if (FMapped.empty()) return;
    const auto channel = static_cast<std::size_t>(c);
    FMapped[channel]->LetGo(static_cast<std::size_t>(before) * sizeof(float));
    {
      std::lock_guard lock(FHoldMutex);
      FReleased[channel] = std::max(FReleased[channel], before);
    }
    FHoldChanged.notify_all();
  }
  // The reading ended (read to its end, stopped or failed): the decoder waits no more.
  void ReadingEnded() {
    {
      std::lock_guard lock(FHoldMutex);
      FReadingEnded = true;
    }
    FHoldChanged.notify_all();
  }
  void Finish() {
    for (const auto& pages : FMapped) pages->WritingEnded();
    {
      std::lock_guard lock(FMutex);
      FFinished = true;
    }
    FChanged.notify_all();
  }
  // Samples per channel decoded.
  std::int64_t Filled() const {
    if (ChannelCount() == 0) return 0;
    return FMapped.empty() ? static_cast<std::int64_t>(Channels.front().size()) : static_cast<std::int64_t>(FFilled.front());
  }
  // Exactly as many samples came as the file declared.
  bool AsDeclared() const { return FDeclared < 0 || (!FOver && Filled() == FDeclared); }

private:
  // Wakes the readers waiting only once the samples the first of them waits for are
  // there: woken at every chunk decoded, the waiting pieces of ten minutes switched in
  // and out about two thousand times on two processors (now about fifty). (Both sides
  // store before they load, in one order for all: a waiter that comes in as the samples
  // arrive sees them.)
  void Arrived(std::int64_t count) {
    FArrived.store(count);
    if (count < FWanted.load()) return;
    { std::lock_guard lock(FMutex); }
    FChanged.notify_all();
  }

  // Holds the decoder back (after filled samples of a channel) while it is more than
  // AheadSeconds ahead of what every channel let go: the samples held stay the
  // same at any length of the recording. The reading never waits for samples held back
  // (see SamplesAheadSeconds), so this ends.
  void HoldBack(std::int64_t filled) {
    const auto ahead = static_cast<std::int64_t>(std::max(AheadSeconds, SamplesAheadSeconds) * Rate);
    std::unique_lock lock(FHoldMutex);
    FHoldChanged.wait(lock, [&] {
      return FReadingEnded || filled <= *std::min_element(FReleased.begin(), FReleased.end()) + ahead;
    });
  }

  static constexpr std::int64_t NoneWanted = std::numeric_limits<std::int64_t>::max();

  std::int64_t FDeclared = -1;
  std::vector<std::unique_ptr<TSamplePages>> FMapped;
  std::vector<std::size_t> FFilled;
  bool FOver = false;
  std::atomic<std::int64_t> FArrived{0};
  std::atomic<std::int64_t> FWanted{NoneWanted};  // the fewest samples a reader waits for
  std::vector<std::int64_t> FWaiting;             // what each waiting reader waits for
  bool FFinished = false;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<std::int64_t> FReleased;  // per channel, the samples let go
  bool FReadingEnded = false;
  std::mutex FHoldMutex;
  std::condition_variable FHoldChanged;
};

// The half waves of each piece (a few MB) are freed once the joiner is past them, on
// whatever thread it runs, and the next piece takes as much again: glibc's allocator
// would give such blocks back to the system (as mappings of their own, or by trimming
// an arena's top) and clear them anew for the next, a page fault for every 4 KiB
// written. Held, they are used again: half the page faults of a reading go (figures in
// bench/README.md).
void KeepFreedMemory() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::mallopt(M_MMAP_THRESHOLD, KeptBlockBytes);
    ::mallopt(M_TRIM_THRESHOLD, KeptFreeBytes);
  });
}

// Decoded samples held at most while the recordings before are still read (about 1 GB):
// more only where one recording alone holds more.
constexpr std::size_t HeldSamples = std::size_t{1} << 28;

// "Lese band.wav: 3:10 von 10:00 gelesen, noch etwa 0:12"
std::string ReadProgressText(const TRecordingRead& r, std::chrono::steady_clock::duration elapsed) {
  const double channels = static_cast<double>(r.Work) / static_cast<double>(std::max<std::int64_t>(1, r.Count));
  const double read = static_cast<double>(r.Control.Read.load()) / std::max(1.0, channels) / r.Rate;
  const double total = static_cast<double>(r.Count) / r.Rate;
  std::string line = FormatMessage("Lese %s: %s von %s gelesen",
                                   {PrintableText(std::filesystem::path(r.Path).filename().string()),
                                    MinSec(static_cast<std::int64_t>(read)), MinSec(static_cast<std::int64_t>(total))});
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (read > 0 && seconds > 0.5)
    line += FormatMessage(", noch etwa %s", {MinSec(std::llround(seconds * (total - read) / read))});
  return line;
}

}  // namespace

TReadReport ReadRecordings(const std::vector<std::string>& paths, std::ostream& err, const TReadOptions& options) {
  if (options.Jobs > 1) return ReadRecordingsAtOnce(paths, err, options);
  TReadReport run;
  for (const std::string& path : paths) {
    if (options.Stop && options.Stop->load()) {
      run.Stopped = true;
      break;
    }
    try {
      // No other thread runs here that could write to stderr while it is held.
      std::vector<TRecording> channels = ReadRecordingFile(path, TDecoderMessages::dmCaptured, options.Stop);
      if (options.Stop && options.Stop->load()) run.Stopped = true;
      for (const std::string& warning : RecordingWarnings(channels)) {
        PrintWarning(err, warning);
        ++run.Failures;
      }
      std::move(channels.begin(), channels.end(), std::back_inserter(run.Recordings));
    } catch (const Exception& e) {
      PrintMessage(err, PrintableText(e.what()));
      ++run.Failures;
    }
  }
  return run;
}

// The files are decoded one after the other on this thread, the only one that holds
// stderr (TStderrCapture) meanwhile: the reading threads write nothing there, and the
// progress line is written between the decodings, never during one.
TReadReport ReadRecordingsAtOnce(const std::vector<std::string>& paths, std::ostream& err,
                                 const TReadOptions& options) {
  KeepFreedMemory();
  TReadReport run;
  TTaskPool pool(static_cast<std::size_t>(options.Jobs));
  const TRunTasks tasks = [&pool](std::vector<TTask>& t) { pool.RunAll(t); };
  std::deque<std::unique_ptr<TRecordingRead>> reading;
  std::size_t held = 0;
  TProgressLine line(true);
  const auto started = std::chrono::steady_clock::now();
  const auto stopRequested = [&] { return options.Stop && options.Stop->load(); };
  // Waits for the first recording in reading and takes what it gave, in the order given.
  const auto takeFirst = [&] {
    TRecordingRead& r = *reading.front();
    if (r.Done.valid()) {
      while (r.Done.wait_for(TProgressLine::TerminalEvery) != std::future_status::ready) {
        if (stopRequested()) r.Control.Stop = true;
        if (options.Progress) line.Show(ReadProgressText(r, std::chrono::steady_clock::now() - started));
      }
      try {
        r.Done.get();
      } catch (const Exception& e) {
        r.Error = e.what();
      }
    }
    if (options.Progress) line.End();
    if (stopRequested()) run.Stopped = true;
    if (!r.Error && r.Fault) {
      // As one reader takes it: the recording never ends a file cleanly.
      for (TRecording& c : r.Channels) c.CutAtEnd = true;
      if (!r.Channels.empty()) r.Channels.front().Fault = r.Fault;
    }
    if (r.Error) {
      PrintMessage(err, PrintableText(*r.Error));
      ++run.Failures;
    } else {
      for (const std::string& warning : RecordingWarnings(r.Channels)) {
        PrintWarning(err, warning);
        ++run.Failures;
      }
      std::move(r.Channels.begin(), r.Channels.end(), std::back_inserter(run.Recordings));
    }
    held -= r.Decoded;
    reading.pop_front();
  };
  for (const std::string& path : paths) {
    if (stopRequested()) break;
    auto r = std::make_unique<TRecordingRead>();
    r->Path = path;
    TRecordingRead* to = r.get();
    auto buffer = std::make_shared<TSampleBuffer>();
    buffer->AheadSeconds = SamplesAheadSeconds + options.Jobs * MaxPieceSeconds;
    // Reads the first count samples of the buffer on the pool, while they still arrive.
    const auto start = [&, to](const std::shared_ptr<TSampleBuffer>& buffer, std::int64_t count) {
      to->Control.AwaitSamples = [buffer](std::int64_t n) { buffer->Await(n); };
      to->Control.ReleaseSamples = [buffer](int c, std::int64_t before) { buffer->Drop(c, before); };
      to->Rate = buffer->Rate;
      to->Count = count;
      to->Work = count * static_cast<std::int64_t>(buffer->ChannelCount());
      to->Decoded = static_cast<std::size_t>(to->Work);
      held += to->Decoded;
      to->Done = pool.Start([to, buffer, count, &tasks, jobs = options.Jobs] {
        try {
          to->Channels = TRecordingReader::ReadInPieces(buffer->Rate, buffer->Pointers(), count, to->Path,
                                                        std::nullopt, static_cast<std::size_t>(jobs), tasks,
                                                        &to->Control);
        } catch (...) {
          buffer->ReadingEnded();
          throw;
        }
        // The pages were given back as the reading went on; the mapping goes with the
        // buffer's last owner, so that a decoder still at work (a file longer than it
        // declares, or a stop that came while it decodes) never writes where nothing is
        // mapped any more.
        buffer->ReadingEnded();
        buffer->ReleaseGrown();
      });
    };
    try {
      to->Fault = DecodeRecordingFileInto(path, TDecoderMessages::dmCaptured, options.Stop,
                                          buffer->Sink([&](std::int64_t count) { start(buffer, count); }));
      // A stop while the file is decoded (the decoding goes along with the reading):
      // what was read stays, nothing is decoded again.
      const bool stopped = stopRequested() && to->Done.valid();
      if (stopped) to->Control.Stop = true;
      buffer->Finish();
      if (!to->Done.valid()) {
        start(buffer, buffer->Filled());
      } else if (!stopped && !buffer->AsDeclared()) {
        // The file held other than it declared: read again, all of it decoded now.
        to->Control.Stop = true;
        to->Done.wait();
        to->Control.Stop = false;
        to->Control.Read = 0;
        held -= to->Decoded;
        buffer = std::make_shared<TSampleBuffer>();
        TDecodedRecording all = DecodeRecordingFile(path, TDecoderMessages::dmCaptured, options.Stop);
        to->Fault = all.Fault;
        buffer->Rate = all.Rate;
        buffer->Channels = std::move(all.Channels);
        buffer->Finish();
        start(buffer, buffer->Filled());
      }
    } catch (const Exception& e) {
      to->Control.Stop = true;
      buffer->Finish();
      if (to->Done.valid()) to->Done.wait();
      to->Done = {};
      to->Error = e.what();
    }
    reading.push_back(std::move(r));
    // The recordings before are read meanwhile; the next one is decoded while memory allows.
    while (!reading.empty() && (reading.size() >= static_cast<std::size_t>(options.Jobs) || held > HeldSamples))
      takeFirst();
  }
  while (!reading.empty()) takeFirst();
  return run;
}

int WriteReadResult(TReadReport report, const std::string& folder, bool json, const TTextOut& out) {
  // Must run first: it fills report.Files, which the summary takes, and can raise report.Failures.
  WriteFoundFiles(report, folder, std::cerr);
  std::cerr << ReadSummary(report.Files, report.Recordings) << std::flush;
  if (json) out(JsonText(ReadJson(report)));
  return ReadExitCode(report);
}

}  // namespace bandlauf
