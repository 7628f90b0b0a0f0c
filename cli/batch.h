// SPDX-License-Identifier: MIT
// Batch conversion of bandlauf-cli: many inputs into one folder with the same options,
// several at once. Naming and conflicts are planned first, without touching a file.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "signal/encoder.h"
#include "tape/tape_image.h"
#include "tape/timings.h"

namespace bandlauf {

// What a batch makes of each input.
enum class TBatchOutput { boWav, boTapeFile, boDataOnly };

// The signal options of a WAV batch.
struct TSignalOptions {
  TTimingId Timing = DefaultTiming;
  int Volume = VolumeDefault;  // volume control position VolumeMin..VolumeMax
};

// One input of a batch and what became of it.
struct TBatchJob {
  std::string Input;      // as given on the command line
  std::string Extension;  // of the output, with its dot (".wav"); set before planning
  std::string Output;     // folder and output name; set by PlanBatch
  std::string Error;      // German; a job with an error is not (or no longer) converted
};

// The file name of input's output: its last part with the last extension replaced by
// extension, or extension added when there is none ("dir/a.b.tap" -> "a.b.wav",
// "prog" -> "prog.wav", ".profile" -> ".profile.wav").
std::string OutputName(const std::string& input, const std::string& extension);

// Names a path by the file it stands for (links resolved), for comparing paths.
using PathIdentity = std::function<std::string(const std::string&)>;

// Gives every job without an error its Output in folder, and an Error to a job whose
// output another job before it already makes (the earlier one keeps it), whose output
// is its own input, or whose output is the input of another job (that input would be
// replaced while the batch still reads it). Jobs that carry an error already are left
// as they are and claim no output.
void PlanBatch(std::vector<TBatchJob>& jobs, const std::string& folder, const PathIdentity& identity);

// The identity of a path on this system: absolute, normalised, links of the existing
// part resolved.
std::string FileIdentity(const std::string& path);

// Converts one input file into one output file. Raises Exception with the German
// message on failure; warn receives the loader's warnings.
void ConvertOne(const std::string& input, const std::string& output, TBatchOutput kind,
                const TSignalOptions& signal, const TWarningHandler& warn);

// The jobs of a batch for the inputs, with their output extensions. A data-only batch
// reads each input's header for it; an input that can't be read gets its Error here.
std::vector<TBatchJob> MakeJobs(const std::vector<std::string>& inputs, TBatchOutput kind);

// The number of processors this process may run on (at least 1).
int ProcessorCount();

// Reports of a running batch on standard error: a line per failed input and per
// warning, naming the input, and on a terminal a progress line "[12/300] NAME" that
// stays below them. Safe to call from several threads.
class BatchReport {
public:
  // progressLine: show the progress line (stderr is a terminal).
  BatchReport(int total, bool progressLine);
  BatchReport(const BatchReport&) = delete;
  BatchReport& operator=(const BatchReport&) = delete;
  void Warning(const std::string& input, const std::string& text);
  void Failed(const std::string& input, const std::string& message);
  // One more input is done (converted or failed).
  void Done(const std::string& input);
  // Ends the progress line.
  void End();

private:
  void ClearLine();
  void ShowLine();

  std::mutex FMutex;
  const int FTotal;
  const bool FProgressLine;
  int FDone = 0;
  std::string FLine;  // the progress line on the terminal, "" when none is shown
};

// Runs the jobs on up to `workers` threads, in the order given, and reports them.
// Returns the number of inputs that failed (planning errors included).
int RunBatch(std::vector<TBatchJob>& jobs, TBatchOutput kind, const TSignalOptions& signal, int workers,
             BatchReport& report);

}  // namespace bandlauf
