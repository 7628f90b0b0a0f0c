// SPDX-License-Identifier: MIT
// Naming and conflicts of a batch, planned without touching a file.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/batch.h"

using namespace bandlauf;

namespace {

// Checks how output names are formed and how a batch of jobs is planned, using tables of cases and
// no files on disk. OutputName is tested on single paths; PlanBatch gets whole job lists, whose
// outputs and errors are then compared entry by entry with the expected ones.
TEST(BatchPlan, OutputNameReplacesOnlyTheLastExtensionOfTheFileName) {
  struct Case {
    const char* input;
    const char* extension;
    const char* name;
  } cases[] = {
      {"a.tap", ".wav", "a.wav"},
      {"dir/a.b.tap", ".wav", "a.b.wav"},
      {"prog", ".wav", "prog.wav"},
      {"d.ir/prog", ".tap", "prog.tap"},  // a dot in a folder name is no extension
      {".profile", ".tap", ".profile.tap"},
      {"x.", ".kcc", "x.kcc"},
      {"/abs/zaehler.SSS", ".sss", "zaehler.sss"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(OutputName(c.input, c.extension), c.name);
  }
}

TEST(BatchPlan, CollisionsAndOverwrittenInputsAreErrorsOfTheRightInput) {
  // Paths compare as written, normalised; the program resolves links as well.
  const PathIdentity identity = [](const std::string& p) { return std::filesystem::path(p).lexically_normal().string(); };
  // What a job holds before PlanBatch runs; a non-empty error stands for an input that has already
  // failed and must come out with that error unchanged and no output.
  struct Job {
    std::string input;
    std::string extension;
    std::string error;  // before planning
  };
  // A job that fails in planning still carries the output it would have had, so both fields are
  // compared. For x/a.tap and y/./a.kcc the output is out/a.wav twice, and only the second has an
  // error.
  struct Expected {
    std::string output;
    std::string error;
  };
  struct Case {
    const char* what;
    std::vector<Job> jobs;
    std::vector<Expected> expected;
  } cases[] = {
      {"distinct names",
       {{"a.tap", ".wav", ""}, {"b.tap", ".wav", ""}},
       {{"out/a.wav", ""}, {"out/b.wav", ""}}},
      {"the later of two equal outputs fails",
       {{"x/a.tap", ".wav", ""}, {"b.kcc", ".wav", ""}, {"y/./a.kcc", ".wav", ""}},
       {{"out/a.wav", ""},
        {"out/b.wav", ""},
        {"out/a.wav", "Die Ausgabe \"out/a.wav\" entsteht schon aus \"x/a.tap\""}}},
      {"the same input twice",
       {{"a.tap", ".tap", ""}, {"a.tap", ".tap", ""}},
       {{"out/a.tap", ""}, {"out/a.tap", "Die Ausgabe \"out/a.tap\" entsteht schon aus \"a.tap\""}}},
      {"an output that is its own input",
       {{"out/../out/eigen.kcc", ".kcc", ""}},
       {{"out/eigen.kcc", "Die Ausgabe \"out/eigen.kcc\" wäre die Eingabe selbst"}}},
      {"an output that is another input, before or after it",
       {{"a.tap", ".kcc", ""}, {"out/a.kcc", ".sss", ""}, {"out/b.kcc", ".sss", ""}, {"b.tap", ".kcc", ""}},
       {{"out/a.kcc", "Die Ausgabe \"out/a.kcc\" würde die Eingabe \"out/a.kcc\" ersetzen"},
        {"out/a.sss", ""},
        {"out/b.sss", ""},
        {"out/b.kcc", "Die Ausgabe \"out/b.kcc\" würde die Eingabe \"out/b.kcc\" ersetzen"}}},
      {"an input that failed before claims no output",
       {{"a.kcc", "", "Datei a.kcc enthält keine Daten"}, {"x/a.kcc", ".kcc", ""}},
       {{"", "Datei a.kcc enthält keine Daten"}, {"out/a.kcc", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TBatchJob> jobs;
    // The output starts empty, so a name found there afterwards was set by PlanBatch.
    for (const Job& j : c.jobs) jobs.push_back({j.input, j.extension, "", j.error});
    // The identity function stands in for the file system: out/../out/eigen.kcc normalises to
    // out/eigen.kcc, which is how the job is recognised as its own input.
    PlanBatch(jobs, "out", identity);
    // Stops here on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(jobs.size(), c.expected.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      SCOPED_TRACE(jobs[i].Input);
      EXPECT_EQ(jobs[i].Output, c.expected[i].output);
      EXPECT_EQ(jobs[i].Error, c.expected[i].error);
    }
  }
}

}  // namespace
