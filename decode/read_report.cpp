// SPDX-License-Identifier: MIT
// The German summary of a reading and its JSON report.
#include "decode/read_report.h"

#include <cmath>
#include <sstream>

#include "common/format.h"
#include "common/latin1.h"

namespace bandlauf {

namespace {

// Whether a recording's path is shared by another channel of the same file.
bool Stereo(const std::vector<TRecording>& recordings, int recording) {
  // Two recordings with exactly equal Path strings are channels of one file. The index recording
  // is used here unchecked; RecordingLabel tests its range before it calls.
  for (std::size_t r = 0; r < recordings.size(); ++r)
    if (static_cast<int>(r) != recording && recordings[r].Path == recordings[static_cast<std::size_t>(recording)].Path)
      return true;
  return false;
}

// A missing block returns early, as it has no time or recording to name. The other states only add
// their verdict and share the last line, which gives for example "  Block 1A fehlerhaft (Signal
// gestört) bei 0:09.0 in a.wav".
std::string BlockLine(const TFileBlock& b, const std::vector<TRecording>& recordings) {
  std::string line = "  Block " + Hex2(b.Number());
  switch (b.State) {
    case TBlockState::bsMissing:
      return line + " fehlt";
    case TBlockState::bsDisputed:
      line += " strittig (gute Kopien weichen voneinander ab)";
      break;
    case TBlockState::bsBad:
      // The sums are quoted only for a framed block. Without framing, bytes that could not be read
      // stand as zero, so the computed sum would tell nothing about the recording.
      line += b.Read.Framed ? " fehlerhaft (Prüfsumme gelesen " + Hex2(b.Read.SumRead) + ", berechnet " +
                                  Hex2(b.Read.SumComputed) + ")"
                            : " fehlerhaft (Signal gestört)";
      break;
    // ReadSummary passes no good block; the case keeps the switch complete over the states.
    case TBlockState::bsGood:
      break;
  }
  return line + " bei " + MinSecTenths(b.Read.Start) + " in " + RecordingLabel(b.Read, recordings, b.Recording);
}

}  // namespace

// The channel's name comes from block.Channel, not from the recording, so a caller without a block
// must pass one with Channel set, as RecordingCaption does. Channel 2 would read ", Kanal 3".
std::string RecordingLabel(const TReadBlock& block, const std::vector<TRecording>& recordings, int recording) {
  if (recording < 0 || static_cast<std::size_t>(recording) >= recordings.size()) return "?";
  const std::string& path = recordings[static_cast<std::size_t>(recording)].Path;
  if (!Stereo(recordings, recording)) return PrintableText(path);
  return PrintableText(path) + (block.Channel == 0   ? ", linker Kanal"
                 : block.Channel == 1 ? ", rechter Kanal"
                                      : ", Kanal " + std::to_string(block.Channel + 1));
}

std::string ReadSummary(const std::vector<TWrittenFile>& files, const std::vector<TRecording>& recordings) {
  std::ostringstream out;
  int ok = 0;
  int notWritten = 0;
  for (const TWrittenFile& w : files) {
    const TFoundFile& f = w.File;
    // An empty Path is what marks a file as not written. Its details still follow below, since
    // they describe what was found, not what was saved.
    if (w.Path.empty()) {
      ++notWritten;
      out << "nicht geschrieben: " << PrintableText(w.Error) << '\n';
    } else {
      if (f.Ok()) ++ok;
      out << PrintableText(w.Path) << '\n';
    }
    // Name and type need a good header block, while Kind is tested on its own and can be shown
    // beside "(Kopfblock fehlerhaft)".
    out << "  Name.Typ: " << (f.HeaderGood ? PrintableText(HeaderFileName(f.Header)) : "(Kopfblock fehlerhaft)")
        << " (" << (f.Header.Kind.empty() ? "?" : f.Header.Kind) << ", " << ReadTimingName(f.Timing) << ")\n";
    // The order of the tests matters: Ok is asked first, so a complete file is called "nicht
    // fehlerfrei" only when it is not Ok. The total counts the entries for missing blocks too.
    out << "  Blöcke gut: " << f.GoodBlocks() << " von " << f.Blocks.size()
        << (f.Ok()       ? ", in Ordnung"
            : f.Complete ? ", vollständig, aber nicht fehlerfrei"
                         : ", unvollständig")
        << '\n';
    for (const TFileBlock& b : f.Blocks)
      if (b.State != TBlockState::bsGood) out << BlockLine(b, recordings) << '\n';
  }
  // Three files, of which one is fine, one incomplete and one not written, give "3 Dateien
  // gefunden, 1 in Ordnung, 1 nicht geschrieben."
  if (files.empty())
    out << "Keine Datei gefunden.\n";
  else
    out << files.size() << (files.size() == 1 ? " Datei" : " Dateien") << " gefunden, " << ok << " in Ordnung"
        << (notWritten > 0 ? ", " + std::to_string(notWritten) + " nicht geschrieben" : std::string()) << ".\n";
  return out.str();
}

std::vector<std::string> RecordingWarnings(const std::vector<TRecording>& recordings) {
  std::vector<std::string> warnings;
  for (const TRecording& r : recordings)
    if (r.Fault)
      warnings.push_back("Aufnahme " + r.Path + " ist ab " + MinSecTenths(r.Fault->At) + " nicht lesbar: " +
                         r.Fault->Reason);
  return warnings;
}

namespace {

// A path as JSON: key holds it as text (a byte that is no UTF-8 as U+FFFD), and where
// that is not the exact name, key + "Bytes" holds every byte as a number.
void PutPath(nlohmann::ordered_json& j, const std::string& key, const std::string& path) {
  // For the name "a", byte FF, ".wav", key holds the readable text and key + "Bytes" holds
  // [97,255,46,119,97,118]. Going through uint8_t keeps bytes above 127 from turning negative.
  const std::string text = ValidUtf8(path);
  j[key] = text;
  if (text != path) j[key + "Bytes"] = std::vector<std::uint8_t>(path.begin(), path.end());
}

}  // namespace

nlohmann::ordered_json ReadJson(const TReadReport& run) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const TWrittenFile& w : run.Files) {
    const TFoundFile& f = w.File;
    nlohmann::ordered_json j;
    // "path" is present either way; null tells a consumer to look for "error" instead.
    if (w.Path.empty()) {
      j["path"] = nullptr;
      j["error"] = ValidUtf8(w.Error);
    } else {
      PutPath(j, "path", w.AbsolutePath.empty() ? w.Path : w.AbsolutePath);
    }
    j["name"] = f.HeaderGood ? Latin1ToUtf8(f.Header.Name) : "";
    j["ext"] = f.HeaderGood ? Latin1ToUtf8(f.Header.Ext) : "";
    j["kind"] = f.Header.Kind;
    j["timing"] = ReadTimingName(f.Timing);
    j["complete"] = f.Complete;
    j["ok"] = f.Ok();
    // Missing blocks appear only here, by number; the loop below leaves them out, since they have
    // no recording or start to report.
    j["missing"] = f.MissingNumbers();
    nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
    for (const TFileBlock& b : f.Blocks) {
      if (b.State == TBlockState::bsMissing) continue;
      nlohmann::ordered_json jb;
      jb["number"] = b.Number();
      // Every block that is not missing must carry a valid recording index: at() throws
      // std::out_of_range otherwise, for a negative one too.
      PutPath(jb, "recording", run.Recordings.at(static_cast<std::size_t>(b.Recording)).Path);
      jb["start"] = std::round(b.Read.Start * 1e6) / 1e6;  // whole microseconds: no float dust in the report
      // A bad block is the one with both "ok" and "disputed" false.
      jb["ok"] = b.State == TBlockState::bsGood;
      jb["disputed"] = b.State == TBlockState::bsDisputed;
      jb["sumRead"] = b.Read.SumRead;
      jb["sumComputed"] = b.Read.SumComputed;
      blocks.push_back(std::move(jb));
    }
    j["blocks"] = std::move(blocks);
    files.push_back(std::move(j));
  }
  nlohmann::ordered_json report;
  report["files"] = std::move(files);
  // Recordings that could not be read to their end, as on stderr.
  const std::vector<std::string> warnings = RecordingWarnings(run.Recordings);
  // The key is left out altogether when there is nothing to warn of.
  if (!warnings.empty()) report["warnings"] = warnings;
  return report;
}

std::string JsonText(const nlohmann::ordered_json& json) {
  // Every text is valid UTF-8 already; replace only guards against one that slipped through.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

// Gives 0 only when at least one file was found, nothing failed, and each file is both Ok and
// written. A recording's Fault does not change the code by itself.
int ReadExitCode(const TReadReport& run) {
  if (run.Files.empty() || run.Failures > 0) return 1;
  for (const TWrittenFile& w : run.Files)
    if (!w.File.Ok() || w.Path.empty()) return 1;
  return 0;
}

}  // namespace bandlauf
