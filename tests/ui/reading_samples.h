// SPDX-License-Identifier: MIT
// Recordings for the reading window's tests, made as the CLI's tests make theirs: the
// encoder's WAV of a small tape (`bandlauf-cli wav`), damaged with sox.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/run_cli.h"
#include "tests/common/tape_fixtures.h"

namespace bandlauf {

struct TSampleRecordings {
  // "sauber": an MC and a BASIC file, clean; "beschaedigt": the same with a dropout
  // inside the MC file's third block; "rauschen": the same through a deck's band, 5 %
  // fast, with an offset; "drei": three copies of one MC file, each with a dropout in
  // another block; "abgeschnitten": that file with the recording cut off after its
  // second block (a run of missing blocks); "brief": a text named .wav, then the clean
  // recording; "archiv": a tape numbered as the archives number it, a BASIC program
  // 01 ... FF, then a loader 00 01 FF with the part it reads itself, 01 ... FF.
  std::map<std::string, std::vector<std::string>> Sets;
  const std::vector<std::string>& Set(const std::string& name) const { return Sets.at(name); }
};

// Runs sox with these arguments; false when it failed.
inline bool SoxRun(const std::string& args) { return std::system(("sox -R -V1 " + args).c_str()) == 0; }

// clean with `seconds` of silence from `from` on, the length kept (cut, silence, rest).
inline std::string WithSilence(const TempDir& dir, const std::string& clean, double from, double seconds,
                               const std::string& name) {
  const std::string a = dir.File(name + ".a.wav"), s = dir.File(name + ".s.wav"), b = dir.File(name + ".b.wav");
  const std::string out = dir.File(name + ".wav");
  const bool ok = SoxRun(clean + " " + a + " trim 0 " + std::to_string(from)) &&
                  SoxRun("-n -r 22050 -b 8 -c 1 " + s + " trim 0 " + std::to_string(seconds)) &&
                  SoxRun(clean + " " + b + " trim " + std::to_string(from + seconds)) &&
                  SoxRun(a + " " + s + " " + b + " " + out);
  return ok ? out : std::string();
}

// Where each block of the first file of a clean recording starts (seconds), as read.
inline std::vector<double> BlockStarts(const TempDir& dir, const std::string& wav) {
  const Result r = Cli("read " + wav + " -o " + dir.File("starts") + " --json", dir);
  const nlohmann::json report = nlohmann::json::parse(r.out);
  std::vector<double> starts;
  for (const auto& b : report["files"][0]["blocks"]) starts.push_back(b["start"]);
  return starts;
}

inline TSampleRecordings MakeSampleRecordings(const TempDir& dir) {
  TSampleRecordings s;
  const std::string tape = dir.Write("band.tap", TapeFileOf({McImage("EINS.COM", 700), BasicImage("ZWEI", 300)}));
  const std::string clean = dir.File("sauber.wav");
  if (Cli("wav " + tape + " " + clean, dir).exitCode != 0) return s;
  s.Sets["sauber"] = {clean};
  {
    TKCBinaryFile archived = Numbered(BasicImage("SPIEL", 115 + 3 * BlockDataSize), TNumbering::nFromOneLastFF);
    const TKCBinaryFile loader = Numbered(McImage("LADER.COM", 2 * BlockDataSize), TNumbering::nFromZeroLastFF);
    const TKCBinaryFile part = HeaderlessPart(3, 5);
    for (const TKCBinaryFile* f : {&loader, &part}) archived.insert(archived.end(), f->begin(), f->end());
    const std::string wav = dir.File("archiv.wav");
    if (Cli("wav " + dir.Write("archiv.tap", TapeFileOf({archived})) + " " + wav, dir).exitCode == 0)
      s.Sets["archiv"] = {wav};
  }
  s.Sets["brief"] = {dir.Write("brief.wav", {'H', 'a', 'l', 'l', 'o', '\n'}), clean};
  const std::vector<double> starts = BlockStarts(dir, clean);
  s.Sets["beschaedigt"] = {WithSilence(dir, clean, starts.at(2) + 0.2, 0.3, "beschaedigt")};
  const std::string noisy = dir.File("rauschen.wav");
  if (SoxRun(clean + " -b 16 " + noisy + " sinc 200-4500 speed 1.05 dcshift 0.1")) s.Sets["rauschen"] = {noisy};

  const std::string three = dir.Write("drei.tap", TapeFileOf({McImage("DREI.COM", 1000)}));
  const std::string threeClean = dir.File("drei.wav");
  if (Cli("wav " + three + " " + threeClean, dir).exitCode != 0) return s;
  const std::vector<double> threeStarts = BlockStarts(dir, threeClean);
  const std::string cut = dir.File("abgeschnitten.wav");
  if (SoxRun(threeClean + " " + cut + " trim 0 " + std::to_string(threeStarts.at(2)))) s.Sets["abgeschnitten"] = {cut};
  for (int copy = 0; copy < 3; ++copy)
    s.Sets["drei"].push_back(WithSilence(dir, threeClean, threeStarts.at(1 + 2 * static_cast<std::size_t>(copy)) + 0.2, 0.3,
                                         "kopie" + std::to_string(copy)));
  return s;
}

}  // namespace bandlauf
