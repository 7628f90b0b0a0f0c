// SPDX-License-Identifier: MIT
// The German summary of a reading.
#include "decode/read_report.h"

#include <sstream>

#include "common/format.h"
#include "common/latin1.h"

namespace bandlauf {

namespace {

// Whether a recording's path is shared by another channel of the same file.
bool Stereo(const std::vector<TRecording>& recordings, int recording) {
  for (std::size_t r = 0; r < recordings.size(); ++r)
    if (static_cast<int>(r) != recording && recordings[r].Path == recordings[static_cast<std::size_t>(recording)].Path)
      return true;
  return false;
}

std::string BlockLine(const TFileBlock& b, const std::vector<TRecording>& recordings) {
  std::string line = "  Block " + Hex2(b.Number());
  switch (b.State) {
    case TBlockState::bsMissing:
      return line + " fehlt";
    case TBlockState::bsDisputed:
      line += " strittig (gute Kopien weichen voneinander ab)";
      break;
    case TBlockState::bsBad:
      line += b.Read.Framed ? " fehlerhaft (Prüfsumme gelesen " + Hex2(b.Read.SumRead) + ", berechnet " +
                                  Hex2(b.Read.SumComputed) + ")"
                            : " fehlerhaft (Signal gestört)";
      break;
    case TBlockState::bsGood:
      break;
  }
  return line + " bei " + MinSecTenths(b.Read.Start) + " in " + RecordingLabel(b.Read, recordings, b.Recording);
}

}  // namespace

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
    if (w.Path.empty()) {
      ++notWritten;
      out << "nicht geschrieben: " << PrintableText(w.Error) << '\n';
    } else {
      if (f.Ok()) ++ok;
      out << PrintableText(w.Path) << '\n';
    }
    out << "  Name.Typ: " << (f.HeaderGood ? PrintableText(HeaderFileName(f.Header)) : "(Kopfblock fehlerhaft)")
        << " (" << (f.Header.Kind.empty() ? "?" : f.Header.Kind) << ", " << ReadTimingName(f.Timing) << ")\n";
    out << "  Blöcke gut: " << f.GoodBlocks() << " von " << f.Blocks.size()
        << (f.Ok()       ? ", in Ordnung"
            : f.Complete ? ", vollständig, aber nicht fehlerfrei"
                         : ", unvollständig")
        << '\n';
    for (const TFileBlock& b : f.Blocks)
      if (b.State != TBlockState::bsGood) out << BlockLine(b, recordings) << '\n';
  }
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

}  // namespace bandlauf
