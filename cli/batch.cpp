// SPDX-License-Identifier: MIT
// Batch conversion of bandlauf-cli: planning, the worker threads, the report.
#include "cli/batch.h"
#include "cli/console.h"

#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <system_error>
#include <thread>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/latin1.h"
#include "signal/encoder.h"
#include "signal/output_run.h"
#include "signal/wav_file.h"
#include "tape/tape_io.h"

namespace bandlauf {

namespace {

// Turns input paths into conversion jobs, refuses outputs that would overwrite something, and
// converts the rest on several threads. The order is MakeJobs, PlanBatch, RunBatch: the first
// picks the extension, the second fills in Output, and the third takes both as they stand. A job's
// Error carries a failure through all three; while it is empty the job is still to be converted.
// Workers share the job list without a lock because each index is handed out once, while
// BatchReport's mutex keeps their lines on stderr apart.
std::string LastPart(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The header an input would load with; its warnings are left to the conversion.
TTapeHeader ReadHeader(const std::string& input) {
  return BuildTapeImage(ReadWholeFile(input), LastPart(input), input, {}).TapeHeader;
}

}  // namespace

// Only the last extension goes: "a/spiel.v2.com" with ".wav" gives "spiel.v2.wav", and ".band"
// gives ".band.wav". Inputs from different folders can therefore get the same name, which
// PlanBatch catches.
std::string OutputName(const std::string& input, const std::string& extension) {
  std::string name = LastPart(input);
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);  // a leading dot starts a hidden name
  return name + extension;
}

// Works in two passes, because an output may hit an input that stands later in the list; all input
// identities must be known before the first output is checked.
void PlanBatch(std::vector<TBatchJob>& jobs, const std::string& folder, const PathIdentity& identity) {
  std::map<std::string, std::size_t> inputs;   // identity -> first job reading it
  std::map<std::string, std::size_t> outputs;  // identity -> job writing it
  std::vector<std::string> inputIds;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    inputIds.push_back(identity(jobs[i].Input));
    inputs.emplace(inputIds.back(), i);
  }
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    TBatchJob& job = jobs[i];
    if (!job.Error.empty()) continue;
    job.Output = (std::filesystem::path(folder) / OutputName(job.Input, job.Extension)).string();
    const std::string out = identity(job.Output);
    const auto earlier = outputs.emplace(out, i);
    // The job's own input is in inputs too, so this test has to come before the lookup to give its
    // own message. The last branch is reached only if the output is no input at all.
    if (out == inputIds[i]) {
      job.Error = FormatMessage("Die Ausgabe \"%s\" wäre die Eingabe selbst", {job.Output});
    } else if (const auto other = inputs.find(out); other != inputs.end()) {
      job.Error = FormatMessage("Die Ausgabe \"%s\" würde die Eingabe \"%s\" ersetzen",
                                {job.Output, jobs[other->second].Input});
    } else if (!earlier.second) {
      job.Error = FormatMessage("Die Ausgabe \"%s\" entsteht schon aus \"%s\"",
                                {job.Output, jobs[earlier.first->second].Input});
    }
  }
}

// The output usually doesn't exist yet, so weakly_canonical resolves links in the part of the path
// that does and normalizes the rest. If that fails, "." and ".." are removed from the text alone.
std::string FileIdentity(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
  return (ec ? absolute.lexically_normal() : resolved).string();
}

std::vector<TBatchJob> MakeJobs(const std::vector<std::string>& inputs, TBatchOutput kind) {
  std::vector<TBatchJob> jobs;
  for (const std::string& input : inputs) {
    // The reference holds for this pass only; the next emplace_back may move the jobs.
    TBatchJob& job = jobs.emplace_back(TBatchJob{input, "", "", ""});
    switch (kind) {
      case TBatchOutput::boWav: job.Extension = ".wav"; break;
      case TBatchOutput::boTapeFile: job.Extension = ".tap"; break;
      case TBatchOutput::boDataOnly:
        try {
          // The extension depends on the tape's kind, so the input is already read here. An
          // unreadable one marks its own job and the others go on.
          job.Extension = DataOnlyExtension(KindOf(ReadHeader(input)));
        } catch (const std::exception& e) {
          job.Error = e.what();
        }
        break;
    }
  }
  return jobs;
}

void ConvertOne(const std::string& input, const std::string& output, TBatchOutput kind,
                const TSignalOptions& signal, const TWarningHandler& warn) {
  const TTape tape = LoadTapeImage(input, warn);
  const std::string saveWarning = kind == TBatchOutput::boWav ? SignalSaveWarning(tape)
                                  : SaveWarning(tape, output, kind == TBatchOutput::boTapeFile
                                                                  ? TTapeLayout::tlTapeFile
                                                                  : TTapeLayout::tlDataOnly);
  // Given before anything is written, so it appears even if saving then fails.
  if (!saveWarning.empty() && warn) warn(saveWarning);
  switch (kind) {
    case TBatchOutput::boWav: {
      TEncoder encoder;  // each conversion has its own level, as each two-file call has
      encoder.ApplyVolume(signal.Volume);
      WriteWAVFile(encoder, output, tape.TapeImage, signal.Timing);
      break;
    }
    case TBatchOutput::boTapeFile: SaveTapeImage(tape, output, TTapeLayout::tlTapeFile); break;
    case TBatchOutput::boDataOnly: SaveTapeImage(tape, output, TTapeLayout::tlDataOnly); break;
  }
}

int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this process may run on, which can be fewer than the machine has. The
  // fallback may report 0, hence the lower bound of 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

BatchReport::BatchReport(int total, bool progressLine) : FTotal(total), FProgressLine(progressLine) {}

void BatchReport::Warning(const std::string& input, const std::string& text) {
  const std::lock_guard<std::mutex> lock(FMutex);
  ClearLine();
  PrintMessage(std::cerr, PrintableText(input) + ": Warnung: " + PrintableText(text));
  ShowLine();
}

void BatchReport::Failed(const std::string& input, const std::string& message) {
  const std::lock_guard<std::mutex> lock(FMutex);
  ClearLine();
  PrintMessage(std::cerr, PrintableText(input) + ": " + PrintableText(message));
  ShowLine();
}

void BatchReport::Done(const std::string& input) {
  const std::lock_guard<std::mutex> lock(FMutex);
  ++FDone;
  // Without a progress line FLine stays empty, which also turns ClearLine, ShowLine and the
  // newline in End into no-ops.
  if (!FProgressLine) return;
  FLine = "[" + std::to_string(FDone) + "/" + std::to_string(FTotal) + "] " + PrintableText(input);
  ShowLine();
}

void BatchReport::End() {
  const std::lock_guard<std::mutex> lock(FMutex);
  if (!FLine.empty()) std::cerr << '\n' << std::flush;
  FLine.clear();
}

// The caller holds FMutex. FLine itself is kept, so that ShowLine can draw it again below the
// message.
void BatchReport::ClearLine() {
  if (!FLine.empty()) std::cerr << "\r\033[K";
}

// The line is cut to the terminal's width, so that the carriage return comes back to
// its start.
void BatchReport::ShowLine() {
  if (FLine.empty()) return;
  winsize ws{};
  // One column stays free so that the cursor doesn't wrap: 80 columns give 79, as does a stderr
  // that is no terminal.
  const std::size_t width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 ? ws.ws_col - 1u : 79u;
  std::size_t end = 0;
  for (std::size_t chars = 0; end < FLine.size(); ++end) {
    const bool starts = (static_cast<unsigned char>(FLine[end]) & 0xC0) != 0x80;  // UTF-8 lead byte
    // Stops at the first byte of the character that no longer fits, so none is split: "ä" is C3
    // A4, and only C3 counts.
    if (starts && ++chars > width) break;
  }
  std::cerr << '\r' << FLine.substr(0, end) << "\033[K" << std::flush;
}

int RunBatch(std::vector<TBatchJob>& jobs, TBatchOutput kind, const TSignalOptions& signal, int workers,
             BatchReport& report) {
  std::atomic<std::size_t> next{0};
  std::atomic<int> failed{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      TBatchJob& job = jobs[i];
      if (job.Error.empty()) {
        try {
          ConvertOne(job.Input, job.Output, kind, signal,
                     [&](const std::string& text) { report.Warning(job.Input, text); });
        } catch (const std::exception& e) {
          // An exception leaving a thread's function would end the whole program, so it becomes
          // this job's error.
          job.Error = e.what();
        }
      }
      // Not an else: this reports errors from planning as well as one just caught.
      if (!job.Error.empty()) {
        report.Failed(job.Input, job.Error);
        ++failed;
      }
      report.Done(job.Input);
    }
  };
  // No more threads than jobs: 8 workers for 3 jobs give 3. The inner max keeps the upper bound
  // from falling below 1 when there are no jobs.
  const int threads = std::clamp(workers, 1, std::max(1, static_cast<int>(jobs.size())));
  std::vector<std::thread> pool;
  try {
    while (static_cast<int>(pool.size()) + 1 < threads) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the ones running share the work.
  }
  // The calling thread is one of the workers, so the pool holds one fewer, and the jobs get done
  // even if no thread could be started.
  work();
  // The workers use next, failed and jobs by reference, so all must have ended before the count is
  // read and the locals go.
  for (std::thread& t : pool) t.join();
  report.End();
  return failed.load();
}

}  // namespace bandlauf
