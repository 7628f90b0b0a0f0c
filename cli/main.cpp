// SPDX-License-Identifier: MIT
// bandlauf-cli: the command-line companion of Bandlauf, on the same core as the window.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/async_player.h"
#include "cli/batch.h"
#include "cli/console.h"
#include "cli/read.h"
#include "cli/read_result.h"
#include "cli/record.h"
#include "audio/live_run.h"
#include "signal/dropouts.h"
#include "signal/encoder.h"
#include "signal/output_run.h"
#include "common/errors.h"
#include "content/tape_content.h"
#include "common/format.h"
#include "common/latin1.h"
#include "signal/wav_file.h"
#include "tape/tape_image.h"
#include "tape/timings.h"
#include "tape/tape_io.h"

namespace bandlauf {

namespace {

constexpr int ExitOk = 0;
constexpr int ExitError = 1;
constexpr int ExitUsage = 2;

const char* const UsageStart =
    "Aufruf: bandlauf-cli BEFEHL [OPTIONEN]\n"
    "\n"
    "Befehle:\n"
    "  info DATEI [--json]          zeigt den Kopf des Bandabbilds\n"
    "  list DATEI [--hex] [--json]  zeigt den Inhalt des Bandabbilds: das Listing eines\n"
    "                               BASIC-Programms, den Z80-Code eines MC-Programms,\n"
    "                               einen Text; mit --hex die Bytes in Hex\n"
    "  tap EIN AUS [KOPF]           speichert EIN als Banddatei (.tap, mit Blocknummern)\n"
    "  kcc EIN AUS [KOPF]           speichert EIN ohne Blocknummern (.kcc/.com/.sss)\n"
    "  wav EIN AUS [KOPF] [SIGNAL]  schreibt das Kassettensignal von EIN als WAV-Datei\n"
    "  play EIN [KOPF] [SIGNAL]     spielt das Kassettensignal von EIN über den Soundserver\n"
    "                               ab (Strg+C bricht ab)\n"
    "  record -o ORDNER [--source NAME] [--wav DATEI] [--json]\n"
    "                               nimmt vom Soundserver auf (Vorgabe: Standardquelle,\n"
    "                               etwa NAME.monitor für eine Ausgabe) und liest dabei\n"
    "                               die Banddateien; Strg+C beendet die Aufnahme und\n"
    "                               schreibt die gefundenen Dateien nach ORDNER, mit\n"
    "                               --wav auch die Aufnahme (16 Bit, 44100 Hz)\n"
    "  read AUFNAHME... -o ORDNER [-j N] [--json]\n"
    "                               liest Aufnahmen einer Kassette (WAV, FLAC, Ogg, MP3,\n"
    "                               AIFF) und schreibt die gefundenen Dateien als\n"
    "                               Banddateien nach ORDNER (wird angelegt); mit -j N\n"
    "                               auf N Prozessoren zugleich (Vorgabe: alle)\n"
    "\n"
    "Mehrere Dateien auf einmal (ohne KOPF):\n"
    "  tap EIN... -o ORDNER [-j N]\n"
    "  kcc EIN... -o ORDNER [-j N]\n"
    "  wav EIN... -o ORDNER [-j N] [SIGNAL]\n"
    "  -o ORDNER                    schreibt jede Ausgabe nach ORDNER (wird angelegt),\n"
    "                               benannt nach der Eingabe mit neuer Endung: .tap, .wav,\n"
    "                               bei kcc .kcc für MC- und .sss für BASIC-Programme\n"
    "  -j N                         N Umwandlungen gleichzeitig (Vorgabe: Anzahl der\n"
    "                               Prozessoren)\n"
    "\n"
    "Kopfänderungen (KOPF), nach dem Laden in dieser Reihenfolge angewandt:\n"
    "  --name NAME.TYP              Dateiname und Typ\n"
    "  --aadr HEX                   Ladeadresse (die Endadresse wandert mit)\n"
    "  --sadr HEX                   Startadresse\n"
    "\n"
    "Signal (SIGNAL):\n";

// The help's columns: options, then their texts from HelpColumn, at most HelpWidth wide.
constexpr std::size_t HelpColumn = 31;
constexpr std::size_t HelpWidth = 80;

// The --timing numbers: the positions of the timing list.
constexpr int TimingNumberLast = static_cast<int>(TapeTimings.size()) - 1;
constexpr int TimingNumberDefault = static_cast<int>(TimingPosition(DefaultTiming));

std::string HelpLine(const std::string& option, const std::string& text) {
  return option + std::string(HelpColumn > option.size() ? HelpColumn - option.size() : 1, ' ') + text + "\n";
}

std::string RangeText(int min, int max) { return std::to_string(min) + ".." + std::to_string(max); }

// The signal options with the numbers and names of the timing list.
std::string SignalHelp() {
  std::string out = HelpLine("  --timing " + RangeText(0, TimingNumberLast),
                             "Signalart (Vorgabe " + std::to_string(TimingNumberDefault) + "):");
  std::string line;
  for (std::size_t i = 0; i < TapeTimings.size(); ++i) {
    const std::string item = std::to_string(i) + " " + TapeTimings[i].Name + (i + 1 < TapeTimings.size() ? "," : "");
    if (!line.empty() && HelpColumn + line.size() + 1 + item.size() > HelpWidth) {
      out += HelpLine("", line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + item;
  }
  out += HelpLine("", line);
  return out + HelpLine("  --volume " + RangeText(VolumeMin, VolumeMax),
                        "Lautstärke (Vorgabe " + std::to_string(VolumeDefault) + ")");
}

const char* const UsageEnd =
    "\n"
    "  -h, --help                   zeigt diese Hilfe\n"
    "  --version                    zeigt die Version\n"
    "\n"
    "Rückgabewert: 0 bei Erfolg, 1 bei einem Fehler (mit -o: bei mindestens einer\n"
    "Eingabe; bei read und record auch, wenn keine Datei gefunden wurde oder eine\n"
    "gefundene nicht vollständig und fehlerfrei ist), 2 bei falschem Aufruf, 130 nach\n"
    "Abbruch mit Strg+C.\n";

const std::string Usage = UsageStart + SignalHelp() + UsageEnd;

// What a usage error prints after its message: where the help is.
const char* const UsageHint = "Hilfe: bandlauf-cli --help\n";

// Wrong use of the command line.
struct UsageError {
  std::string message;
};

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // "--name" -> value
  std::set<std::string> flags;                 // "--json"
};

// Splits argv into positionals, options with a value and flags. A short option ("-o")
// is a word of its own and takes the next word as its value, so that a file whose name
// begins with "-o" is still a file; any other word of a dash and one character is an
// unknown option, as is an unknown long one. An option with a value given twice is
// refused. After "--" every word is a file.
Args ParseArgs(int argc, char** argv, int first, const std::set<std::string>& valueOptions,
               const std::set<std::string>& flagOptions, const std::set<std::string>& shortOptions = {}) {
  Args args;
  const auto put = [&](const std::string& option, std::string value) {
    if (!args.options.emplace(option, std::move(value)).second)
      throw UsageError{"Option " + option + " ist mehrfach angegeben"};
  };
  bool filesOnly = false;
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    if (filesOnly) {
      args.positional.push_back(a);
    } else if (a == "--") {
      filesOnly = true;
    } else if (shortOptions.count(a)) {
      if (i + 1 >= argc) throw UsageError{"Option " + a + " erwartet einen Wert"};
      put(a, argv[++i]);
    } else if (a.size() == 2 && a[0] == '-') {
      throw UsageError{"unbekannte Option " + a};
    } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
      std::string value;
      bool hasValue = false;
      if (auto eq = a.find('='); eq != std::string::npos) {
        value = a.substr(eq + 1);
        a = a.substr(0, eq);
        hasValue = true;
      }
      if (flagOptions.count(a) && !hasValue) {
        args.flags.insert(a);
      } else if (valueOptions.count(a)) {
        if (!hasValue) {
          if (i + 1 >= argc) throw UsageError{"Option " + a + " erwartet einen Wert"};
          value = argv[++i];
        }
        put(a, std::move(value));
      } else {
        throw UsageError{"unbekannte Option " + a};
      }
    } else {
      args.positional.push_back(a);
    }
  }
  return args;
}

// Writes text to standard output. A reader that closed the pipe early ends the program
// quietly, as it ends any standard tool; every other failure (a full disk, a broken
// device) raises Exception.
void WriteOut(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EPIPE) {
      ::signal(SIGPIPE, SIG_DFL);
      ::raise(SIGPIPE);
      ::_exit(128 + SIGPIPE);
    }
    if (w <= 0)
      throw Exception(FormatMessage("Die Ausgabe konnte nicht geschrieben werden. %s", {SystemReason(w < 0 ? errno : EIO)}));
    done += static_cast<std::size_t>(w);
  }
}

// Writes text to standard output; exit code 0, or 1 when it could not be written.
int Print(const std::string& text) {
  try {
    WriteOut(text);
    return ExitOk;
  } catch (const std::exception& e) {
    PrintMessage(std::cerr, PrintableText(e.what()));
    return ExitError;
  }
}

void LoadWarning(const std::string& text) { PrintWarning(std::cerr, PrintableText(text)); }

TTape Load(const std::string& path) { return LoadTapeImage(path, LoadWarning); }

const std::set<std::string> HeaderOptions = {"--name", "--aadr", "--sadr"};
const std::set<std::string> SignalOptions = {"--timing", "--volume"};
// The options that make a tap, kcc or wav command a batch.
const std::set<std::string> BatchOptions = {"-o", "-j"};

bool IsBatch(const Args& args) { return args.options.count("-o") || args.options.count("-j"); }

// Header edits in their fixed order: name, load address, start address.
void ApplyHeaderOptions(TTape& tape, const Args& args) {
  if (auto it = args.options.find("--name"); it != args.options.end()) SetFileName(tape, it->second);
  if (auto it = args.options.find("--aadr"); it != args.options.end()) SetLoadAddress(tape, it->second);
  if (auto it = args.options.find("--sadr"); it != args.options.end()) SetStartAddress(tape, it->second);
}

int CmdInfo(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, 2, {}, {"--json"});
  if (args.positional.size() != 1) throw UsageError{"info erwartet genau eine Datei"};
  const TTape tape = Load(args.positional[0]);
  const TTapeHeader& h = tape.TapeHeader;
  std::vector<int> blocks;
  for (std::size_t off = 0; off < tape.TapeImage.size(); off += BlockSize) blocks.push_back(tape.TapeImage[off]);
  if (args.flags.count("--json")) {
    nlohmann::ordered_json j;
    j["kind"] = h.Kind;
    j["name"] = Latin1ToUtf8(h.Name);
    j["ext"] = Latin1ToUtf8(h.Ext);
    j["aadr"] = Hex4(h.AADR);
    j["eadr"] = Hex4(h.EADR);
    j["sadr"] = Hex4(h.SADR);
    j["firstBlock"] = h.FirstBlock;
    j["size"] = h.Size;
    j["blocks"] = blocks;
    WriteOut(JsonText(j));
    return ExitOk;
  }
  std::ostringstream out;
  out << "Art:          " << h.Kind << '\n'
      << "Name.Typ:     " << PrintableText(HeaderFileName(h)) << '\n'
      << "AADR:         " << Hex4(h.AADR) << '\n'
      << "EADR:         " << Hex4(h.EADR) << '\n'
      << "SADR:         " << Hex4(h.SADR) << '\n'
      << "Erster Block: " << static_cast<int>(h.FirstBlock) << '\n'
      << "Größe:        " << h.Size << " Bytes\n"
      << "Blöcke:       " << blocks.size() << '\n'
      << "Blocknummern:";
  for (int b : blocks) out << ' ' << Hex2(static_cast<std::uint8_t>(b));
  out << '\n';
  WriteOut(out.str());
  return ExitOk;
}

// The listing, disassembly, text or hex view of a tape image, line by line.
int CmdList(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, 2, {}, {"--json", "--hex"});
  if (args.positional.size() != 1) throw UsageError{"list erwartet genau eine Datei"};
  const TContent content = FileContent(ContentSourceOf(Load(args.positional[0])), args.flags.count("--hex") > 0);
  if (args.flags.count("--json")) {
    WriteOut(JsonText(ContentJson(content)));
    return ExitOk;
  }
  std::string out;
  for (const TContentLine& line : content.Lines) out += PrintableText(FormatContentLine(line)) + "\n";
  WriteOut(out);
  return ExitOk;
}

int CmdBatch(const Args& args, TBatchOutput kind, const std::string& command);

int CmdSave(int argc, char** argv, TTapeLayout layout) {
  const Args args = ParseArgs(argc, argv, 2, HeaderOptions, {}, BatchOptions);
  if (IsBatch(args))
    return CmdBatch(args, layout == TTapeLayout::tlTapeFile ? TBatchOutput::boTapeFile : TBatchOutput::boDataOnly, argv[1]);
  if (args.positional.size() != 2) throw UsageError{std::string(argv[1]) + " erwartet eine Eingabe- und eine Ausgabedatei"};
  TTape tape = Load(args.positional[0]);
  ApplyHeaderOptions(tape, args);
  if (const std::string warning = SaveWarning(tape, args.positional[1], layout); !warning.empty())
    PrintWarning(std::cerr, PrintableText(warning));
  SaveTapeImage(tape, args.positional[1], layout);
  return ExitOk;
}

// The value of an integer option in [min, max], or fallback when it is not given.
int IntOption(const Args& args, const std::string& name, int min, int max, int fallback) {
  const auto it = args.options.find(name);
  if (it == args.options.end()) return fallback;
  const std::string& v = it->second;
  const bool digits = !v.empty() && v.size() <= 3 && v.find_first_not_of("0123456789") == std::string::npos;
  const int n = digits ? std::stoi(v) : -1;
  if (n < min || n > max)
    throw UsageError{"Option " + name + " erwartet eine Zahl von " + std::to_string(min) + " bis " +
                     std::to_string(max) + ", nicht \"" + v + "\""};
  return n;
}

// The timing of --timing: its number in the timing list.
TTimingId TimingOption(const Args& args) {
  return TimingAtPosition(IntOption(args, "--timing", 0, TimingNumberLast, TimingNumberDefault));
}

int VolumeOption(const Args& args) { return IntOption(args, "--volume", VolumeMin, VolumeMax, VolumeDefault); }

// The options of the commands that make a signal: the header edits, timing and volume.
struct SignalCommand {
  Args args;
  TTimingId timing;
  TTape tape;  // the command's one tape
};

std::set<std::string> SignalCommandOptions() {
  std::set<std::string> options = HeaderOptions;
  options.insert(SignalOptions.begin(), SignalOptions.end());
  return options;
}

// Takes a signal command with the given number of file names, loads the input and
// applies the header edits and the volume.
SignalCommand LoadForSignal(TEncoder& encoder, Args args, std::size_t files, const std::string& filesError) {
  SignalCommand cmd{std::move(args), DefaultTiming, {}};
  if (cmd.args.positional.size() != files) throw UsageError{filesError};
  cmd.timing = TimingOption(cmd.args);
  const int volume = VolumeOption(cmd.args);
  cmd.tape = Load(cmd.args.positional[0]);
  ApplyHeaderOptions(cmd.tape, cmd.args);
  encoder.ApplyVolume(volume);
  return cmd;
}

int CmdWav(TEncoder& encoder, int argc, char** argv) {
  Args args = ParseArgs(argc, argv, 2, SignalCommandOptions(), {}, BatchOptions);
  if (IsBatch(args)) return CmdBatch(args, TBatchOutput::boWav, "wav");
  const SignalCommand cmd =
      LoadForSignal(encoder, std::move(args), 2, "wav erwartet eine Eingabe- und eine Ausgabedatei");
  if (const std::string warning = SignalSaveWarning(cmd.tape); !warning.empty())
    PrintWarning(std::cerr, PrintableText(warning));
  WriteWAVFile(encoder, cmd.args.positional[1], cmd.tape.TapeImage, cmd.timing);
  return ExitOk;
}

// tap, kcc or wav with -o: every input into the folder, the same options for all.
int CmdBatch(const Args& args, TBatchOutput kind, const std::string& command) {
  const auto folder = args.options.find("-o");
  if (folder == args.options.end()) throw UsageError{"Option -j gilt nur zusammen mit -o ORDNER"};
  for (const std::string& option : HeaderOptions)
    if (args.options.count(option))
      throw UsageError{"Option " + option + " gilt nur für eine einzelne Datei, nicht mit -o ORDNER"};
  if (folder->second.empty()) throw UsageError{"Option -o erwartet einen Ordner"};
  if (args.positional.empty()) throw UsageError{command + " mit -o erwartet mindestens eine Eingabedatei"};
  const TSignalOptions signal{TimingOption(args), VolumeOption(args)};
  const int workers = IntOption(args, "-j", 1, 999, ProcessorCount());

  MakeFolder(folder->second);
  std::vector<TBatchJob> jobs = MakeJobs(args.positional, kind);
  PlanBatch(jobs, folder->second, FileIdentity);
  BatchReport report(static_cast<int>(jobs.size()), StderrIsTerminal());
  return RunBatch(jobs, kind, signal, workers, report) > 0 ? ExitError : ExitOk;
}

constexpr int ExitInterrupted = 130;

std::atomic<bool> Interrupted{false};

extern "C" void OnInterrupt(int) { Interrupted.store(true); }

// Ctrl-C and termination set Interrupted instead of ending the process.
void CatchInterrupt() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// read: every recording into the folder, merged; a German summary on stderr. Ctrl-C
// ends the reading: what was read before is written.
int CmdRead(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, 2, {}, {"--json"}, {"-o", "-j"});
  const auto folder = args.options.find("-o");
  if (folder == args.options.end() || folder->second.empty()) throw UsageError{"read erwartet -o ORDNER"};
  if (args.positional.empty()) throw UsageError{"read erwartet mindestens eine Aufnahme"};
  const bool json = args.flags.count("--json") > 0;
  TReadOptions options;
  options.Jobs = IntOption(args, "-j", 1, 999, ProcessorCount());
  options.Progress = StderrIsTerminal() && ::isatty(STDOUT_FILENO) == 1 && !json;
  options.Stop = &Interrupted;
  MakeFolder(folder->second);
  CatchInterrupt();
  TReadReport report = ReadRecordings(args.positional, std::cerr, options);
  const bool stopped = report.Stopped;
  const int code = WriteReadResult(std::move(report), folder->second, json, WriteOut);
  if (!stopped) return code;
  PrintMessage(std::cerr, "Lesen abgebrochen: was bis dahin gelesen war, ist geschrieben.");
  return ExitInterrupted;
}

// Where the signal is: elapsed and total time, the block being played.
class PlayProgress {
public:
  PlayProgress(const TKCBinaryFile& image, const TTapeTiming& timing) : FLine(StderrIsTerminal()) {
    FTotal = TapeSampleCount(image, timing, &FBlockStarts);
  }

  // played: samples heard so far. Updates a terminal a few times a second, a log once
  // per block.
  void Show(std::int64_t played, bool force = false) {
    const int block = PlayingBlock(FBlockStarts, played);
    if (!force && (FLine.Tty() ? !FLine.Due(TProgressLine::TerminalEvery) : block == FLastBlock)) return;
    // Three blanks after the line, as play has always written it on a terminal.
    FLine.Show(FLine.Tty() ? Line(played) + "   " : Line(played));
    FLastBlock = block;
  }

  // Ends a progress line on the terminal, if one has been shown; once.
  void End() {
    if (!FEnded) FLine.End();
    FEnded = true;
  }

  std::int64_t Total() const { return FTotal; }

private:
  std::string Line(std::int64_t played) const {
    return PlayProgressText(played, FTotal, FBlockStarts);
  }

  TProgressLine FLine;
  bool FEnded = false;
  std::int64_t FTotal = 0;
  std::vector<std::int64_t> FBlockStarts;
  int FLastBlock = 0;
};

int CmdPlay(TEncoder& encoder, int argc, char** argv) {
  const SignalCommand cmd = LoadForSignal(encoder, ParseArgs(argc, argv, 2, SignalCommandOptions(), {}), 1,
                                          "play erwartet genau eine Eingabedatei");
  const TTimingId timing = cmd.timing;
  const TKCBinaryFile& image = cmd.tape.TapeImage;

  CatchInterrupt();
  TAsyncPlayer player(CreatePulseDevice());
  PlayProgress progress(image, TimingOf(timing));
  // An error ends the progress line before its message is printed.
  struct EndLine {
    PlayProgress& progress;
    ~EndLine() {
      if (std::uncaught_exceptions() > 0) progress.End();
    }
  } endLine{progress};
  std::uint16_t cookie = 0;
  bool stopped = false;
  // The run's pump: Ctrl-C stops the sound and ends the run through the token.
  TLiveRun run(
      player, encoder, cookie,
      [&] {
        if (Interrupted.load() && !stopped) {
          stopped = true;
          player.Stop();
          ++cookie;
        }
      },
      [&](std::int64_t played) {
        if (!stopped) progress.Show(played);  // what the server has played
      });
  run.PlayOutSlice = std::chrono::milliseconds(50);
  // The signal was played to its end (perhaps not in one piece: reported after this).
  run.Finished = [&] {
    player.Close();
    progress.Show(progress.Total(), true);
    progress.End();
  };
  run.Play(image, timing);
  if (Interrupted.load()) {
    player.Stop();
    player.Close();
    progress.End();
    PrintMessage(std::cerr, "abgebrochen");
    return ExitInterrupted;
  }
  return ExitOk;
}

// record: Ctrl-C and SIGTERM end the recording, which is then written as read does.
int CmdRecord(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, 2, {"--source", "--wav"}, {"--json"}, {"-o"});
  if (!args.positional.empty()) throw UsageError{"record erwartet keine Dateien, nur -o ORDNER"};
  TRecordOptions options;
  const auto folder = args.options.find("-o");
  if (folder == args.options.end() || folder->second.empty()) throw UsageError{"record erwartet -o ORDNER"};
  options.Folder = folder->second;
  if (auto it = args.options.find("--source"); it != args.options.end()) {
    if (it->second.empty()) throw UsageError{"Option --source erwartet den Namen einer Tonquelle"};
    options.Source = it->second;
  }
  if (auto it = args.options.find("--wav"); it != args.options.end()) {
    if (it->second.empty()) throw UsageError{"Option --wav erwartet eine Datei"};
    options.Wav = it->second;
  }
  options.Json = args.flags.count("--json") > 0;
  CatchInterrupt();
  return RunRecord(options, Interrupted);
}

}  // namespace

}  // namespace bandlauf

int main(int argc, char** argv) {
  using namespace bandlauf;
  if (argc < 2) {
    std::cerr << Usage;
    return ExitUsage;
  }
  // A write beyond the file size limit (ulimit -f) then fails with EFBIG like any other
  // write error, instead of killing the process with the temporary file left behind
  // and the files not yet written lost.
  ::signal(SIGXFSZ, SIG_IGN);
  const std::string cmd = argv[1];
  if (cmd == "-h" || cmd == "--help" || cmd == "hilfe") return Print(Usage);
  if (cmd == "--version" && argc == 2) return Print("bandlauf-cli " BANDLAUF_VERSION "\n");
  for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Print(Usage);
  }
  TEncoder encoder;  // the level of this call's signal
  try {
    if (cmd == "info") return CmdInfo(argc, argv);
    if (cmd == "list") return CmdList(argc, argv);
    if (cmd == "tap") return CmdSave(argc, argv, TTapeLayout::tlTapeFile);
    if (cmd == "kcc") return CmdSave(argc, argv, TTapeLayout::tlDataOnly);
    if (cmd == "wav") return CmdWav(encoder, argc, argv);
    if (cmd == "play") return CmdPlay(encoder, argc, argv);
    if (cmd == "record") return CmdRecord(argc, argv);
    if (cmd == "read") return CmdRead(argc, argv);
    throw UsageError{"unbekannter Befehl " + cmd};
  } catch (const UsageError& e) {
    PrintMessage(std::cerr, e.message);
    std::cerr << UsageHint;
    return ExitUsage;
  } catch (const std::exception& e) {
    PrintMessage(std::cerr, PrintableText(e.what()));
    return ExitError;
  }
}
