// SPDX-License-Identifier: MIT
// The page's way into the core: plain C functions over one session (the tape the user
// works on, the encoder's level, the recordings read). Every answer is a JSON text that
// stays valid until the session's next call; a failure is {"error": German message}.
// Bytes for a download or for playing are left in the session (bl_out_data/bl_out_size).
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/bytes.h"
#include "common/errors.h"
#include "common/format.h"
#include "common/latin1.h"
#include "common/load_limit.h"
#include "common/wav_header.h"
#include "content/tape_content.h"
#include "decode/input_level.h"
#include "report/read_report.h"
#include "report/block_waves.h"
#include "report/reading_view.h"
#include "decode/recording_reader.h"
#include "merge/write_files.h"
#include "signal/dropouts.h"
#include "signal/encoder.h"
#include "signal/output_run.h"
#include "tape/save_rule.h"
#include "tape/reopen_check.h"
#include "tape/tape_image.h"
#include "tape/timings.h"

namespace bandlauf {

namespace {

using TJson = nlohmann::ordered_json;

struct TWebSession {
  // Writing and playing.
  TTape Tape;
  bool Loaded = false;
  std::string OpenedName;  // the tape image's file name as the user's system gave it
  TEncoder Encoder;
  std::vector<std::int64_t> BlockStarts;  // of the signal last made to play
  std::int64_t PlaySamples = 0;           // its length
  // Reading: the recordings read to their end, the one arriving, its input level.
  std::vector<TRecording> Recordings;
  std::vector<std::string> Warnings;
  std::unique_ptr<TRecordingReader> Current;
  std::unique_ptr<TInputLevel> Level;
  // The recordings read in pieces by the pool's workers, by the page's number for each:
  // one path of each joined here, or the copies of every path chosen among here.
  struct TJoin {
    std::string Name;
    std::vector<TPiecePlan> Plans;  // per channel
    std::vector<std::unique_ptr<TChannelJoiner>> Joiners;
    std::vector<std::vector<bool>> Added;
    std::vector<float> Window;  // samples a finder reads on in
    // Stops the joiners where a piece cannot take over: the page reads such a recording
    // whole instead of having every path reader read on through it.
    TPieceControl Control;
  };
  std::map<int, std::unique_ptr<TJoin>> Joins;
  struct TChoice {
    std::string Name;
    double Rate = 0;
    std::int64_t Count = 0;  // frames of the file
    std::vector<std::unique_ptr<TPathsChooser>> Choosers;  // per channel
  };
  std::map<int, std::unique_ptr<TChoice>> Choices;
  std::vector<TFoundFile> Found;
  std::vector<std::string> FoundNames;
  // The last answer and the last bytes made.
  std::string Answer;
  std::vector<std::uint8_t> Out;
};

const char* Answer(TWebSession* s, const TJson& json) {
  s->Answer = JsonText(json);
  return s->Answer.c_str();
}

// Runs one call; an exception becomes {"error": its German text}.
template <typename F>
const char* Guarded(TWebSession* s, F&& f) {
  try {
    return Answer(s, f());
  } catch (const std::exception& e) {
    return Answer(s, TJson{{"error", ValidUtf8(e.what())}});
  }
}

TJson HeaderJson(const TTapeHeader& h) {
  return TJson{{"kind", h.Kind},
               {"fileName", ValidUtf8(HeaderFileName(h))},
               {"name", ValidUtf8(Latin1ToUtf8(h.Name))},
               {"ext", ValidUtf8(Latin1ToUtf8(h.Ext))},
               {"aadr", Hex4(h.AADR)},
               {"eadr", Hex4(h.EADR)},
               {"sadr", Hex4(h.SADR)},
               {"firstBlock", h.FirstBlock},
               {"size", h.Size}};
}

TJson TapeJson(const TWebSession& s) {
  TJson j = HeaderJson(s.Tape.TapeHeader);
  j["blocks"] = BlockCount(s.Tape.TapeImage);
  return j;
}

void RequireTape(const TWebSession& s) {
  if (!s.Loaded) throw Exception("Es ist kein Bandabbild geladen");
}

// The file name without its last extension, as the window offers it for saving.
std::string WithoutExtension(const std::string& name) {
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string LowerExtension(const std::string& name) {
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// The German words of each value by the report's key for it.
template <typename T>
TJson Words(std::initializer_list<T> values, const char* (*key)(T), const char* (*text)(T)) {
  TJson words = TJson::object();
  for (T v : values) words[key(v)] = text(v);
  return words;
}

// Every recording read and the one arriving (what was read of it so far).
std::vector<TRecording> AllRecordings(const TWebSession& s) {
  std::vector<TRecording> all = s.Recordings;
  if (s.Current)
    for (TRecording& r : s.Current->SoFar()) all.push_back(std::move(r));
  return all;
}

// Recordings handed from one reader to another: each worker of the page's pool reads
// with its own copy of this module, and the page's main reader merges what they read.
// Both ends are the same module, so a block goes over as its bytes.
static_assert(std::is_trivially_copyable_v<TReadBlock>);
const char* const RecordingsIncomplete = "Die gelesenen Aufnahmen kamen unvollständig an";

void PutRecording(TBytesOut& out, const TRecording& r) {
  out.PutText(r.Path);
  out.PutAll(r.Blocks);
  out.Put(r.CutAtEnd);
  out.Put<bool>(r.Fault.has_value());
  if (r.Fault) {
    out.Put(r.Fault->At);
    out.PutText(r.Fault->Reason);
    out.PutMaybe(r.Fault->LostFrom);
    out.PutMaybe(r.Fault->Declared);
    out.Put(r.Fault->SilentPlaces);
    out.Put(r.Fault->SilentSeconds);
  }
  out.Put(r.SampleRate);
  out.Put(r.Samples);
  out.Put(r.Overview.SampleRate);
  out.Put(r.Overview.SamplesPerSlice);
  out.PutAll(r.Overview.Min);
  out.PutAll(r.Overview.Max);
  out.Put(r.Channel);
}

TRecording GetRecording(TBytesIn& in) {
  TRecording r;
  r.Path = in.GetText();
  r.Blocks = in.GetAll<TReadBlock>();
  r.CutAtEnd = in.Get<bool>();
  if (in.Get<bool>()) {
    TRecordingFault f;
    f.At = in.Get<double>();
    f.Reason = in.GetText();
    f.LostFrom = in.GetMaybe<double>();
    f.Declared = in.GetMaybe<double>();
    f.SilentPlaces = in.Get<int>();
    f.SilentSeconds = in.Get<double>();
    r.Fault = std::move(f);
  }
  r.SampleRate = in.Get<double>();
  r.Samples = in.Get<std::int64_t>();
  r.Overview.SampleRate = in.Get<double>();
  r.Overview.SamplesPerSlice = in.Get<std::int64_t>();
  r.Overview.Min = in.GetAll<float>();
  r.Overview.Max = in.GetAll<float>();
  r.Channel = in.Get<int>();
  return r;
}

// What a file holds, as the CLI's list shows it: {"view", "viewName", "lines", "disassembler"}
// (false: the page has no disassembler, a machine program comes in hex).
TJson ContentAnswer(const TContentSource& source, int hex) {
  TJson j = ContentJson(FileContent(source, hex != 0));
  j["disassembler"] = HasDisassembler();
  return j;
}


TWebSession::TJoin& JoinOf(TWebSession* s, int id) {
  const auto it = s->Joins.find(id);
  if (it == s->Joins.end()) throw Exception("Es läuft keine Aufnahme");
  return *it->second;
}

TWebSession::TChoice& ChoiceOf(TWebSession* s, int id) {
  const auto it = s->Choices.find(id);
  if (it == s->Choices.end()) throw Exception("Es läuft keine Aufnahme");
  return *it->second;
}

// Channel channel's plan of pieces (as the page planned them, bl_piece_plan).
TPiecePlan PlanOf(double rate, int channel, double count, int pieces) {
  return PlanPieces(rate, channel, static_cast<std::int64_t>(count), static_cast<std::size_t>(std::max(1, pieces)));
}

// Recordings read to their end kept after those before: the samples read, the blocks
// found and, where one could not be read to its end, the warnings (as `read` gives them).
TJson KeepRecordings(TWebSession* s, std::vector<TRecording> done) {
  std::int64_t samples = 0;
  std::size_t blocks = 0;
  TJson answer;
  if (const std::vector<std::string> warnings = RecordingWarnings(done); !warnings.empty()) {
    answer["warnings"] = TJson::array();
    for (const std::string& w : warnings) answer["warnings"].push_back(ValidUtf8(w));
  }
  for (TRecording& r : done) {
    samples = r.Samples;
    blocks += r.Blocks.size();
    s->Recordings.push_back(std::move(r));
  }
  answer["samples"] = samples;
  answer["blocks"] = blocks;
  return answer;
}

std::size_t ChannelOf(int channel, std::size_t channels) {
  if (channel < 0 || static_cast<std::size_t>(channel) >= channels) throw Exception("Interner Fehler: kein solcher Kanal");
  return static_cast<std::size_t>(channel);
}

}  // namespace

}  // namespace bandlauf

using namespace bandlauf;

extern "C" {

EMSCRIPTEN_KEEPALIVE TWebSession* bl_new() { return new TWebSession; }
EMSCRIPTEN_KEEPALIVE void bl_free(TWebSession* s) { delete s; }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* bl_out_data(TWebSession* s) { return s->Out.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t bl_out_size(TWebSession* s) { return s->Out.size(); }
EMSCRIPTEN_KEEPALIVE void bl_out_clear(TWebSession* s) { std::vector<std::uint8_t>().swap(s->Out); }

// The fixed values of the page: timings, volume range, limits.
EMSCRIPTEN_KEEPALIVE const char* bl_facts(TWebSession* s) {
  return Guarded(s, [&] {
    TJson timings = TJson::array();
    for (const TTapeTiming& t : TapeTimings) timings.push_back(t.Name);
    return TJson{{"timings", timings},
                 {"defaultTiming", TimingPosition(DefaultTiming)},
                 {"volumeMin", VolumeMin},
                 {"volumeMax", VolumeMax},
                 {"volumeDefault", VolumeDefault},
                 {"sampleRate", SampleRate},
                 {"maxLoadSize", MaxLoadSize},
                 {"minRecordingRate", MinRecordingRate},
                 {"maxRecordingRate", MaxRecordingRate},
                 {"readingPaths", ReadingPaths},
                 // The German words of a block's verdict, by the report's keys.
                 {"words",
                  {{"state", Words({TBlockState::bsGood, TBlockState::bsBad, TBlockState::bsDisputed,
                                    TBlockState::bsMissing},
                                   StateKey, BlockStateText)},
                   {"fault", Words({TBlockFault::bfSum, TBlockFault::bfWave, TBlockFault::bfCut}, FaultKey,
                                   BlockFaultText)},
                   {"made", Words({TBlockMade::bmRead, TBlockMade::bmRepaired, TBlockMade::bmVoted}, MadeKey,
                                  BlockMadeText)}}}};
  });
}

// Before a tape image's bytes are read: refuses a file too large for the loader.
EMSCRIPTEN_KEEPALIVE const char* bl_check_size(TWebSession* s, double size, const char* name) {
  return Guarded(s, [&] {
    CheckLoadSize(static_cast<std::int64_t>(size), name);
    return TJson::object();
  });
}

// Loads a tape image from its file name and bytes. A failed load keeps the tape there was.
EMSCRIPTEN_KEEPALIVE const char* bl_open(TWebSession* s, const char* name, const std::uint8_t* data,
                                         std::size_t size) {
  return Guarded(s, [&] {
    CheckLoadSize(static_cast<std::int64_t>(size), name);
    std::vector<std::string> warnings;
    TTape tape = BuildTapeImage(std::vector<std::uint8_t>(data, data + size), name, name,
                                [&](const std::string& w) { warnings.push_back(w); });
    s->Tape = std::move(tape);
    s->Loaded = true;
    s->OpenedName = name;
    TJson j = TapeJson(*s);
    j["warnings"] = warnings;
    j["saveName"] = WithoutExtension(name);
    return j;
  });
}

// A header edit as the window makes it when a field is left: field 0 Name.Typ, 1 AADR,
// 2 SADR. The answer always carries the header as it is afterwards.
EMSCRIPTEN_KEEPALIVE const char* bl_edit(TWebSession* s, int field, const char* text) {
  try {
    RequireTape(*s);
    switch (field) {
      case 0: SetFileName(s->Tape, text); break;
      case 1: SetLoadAddress(s->Tape, text); break;
      case 2: SetStartAddress(s->Tape, text); break;
      default: throw Exception("Unbekanntes Feld");
    }
    return Answer(s, TapeJson(*s));
  } catch (const std::exception& e) {
    TJson j = s->Loaded ? TapeJson(*s) : TJson::object();
    j["error"] = ValidUtf8(e.what());
    return Answer(s, j);
  }
}

// Saves as the window's save dialog does: entry of its type list (1 tape file, 2 data
// only, 3 BASIC, 4 WAV) and the name typed; the bytes go to Out. Where the file would not
// open again as the same program, it first asks as the window does ({"question"}, no
// bytes): confirmed says the user answered "Ja".
EMSCRIPTEN_KEEPALIVE const char* bl_save(TWebSession* s, int entry, const char* typedName, int timing,
                                         int volume, int confirmed) {
  return Guarded(s, [&] {
    RequireTape(*s);
    std::string name = typedName;
    if (name.empty()) name = WithoutExtension(s->OpenedName);
    const TSaveChoice choice = ChooseSave(entry, LowerExtension(name), KindOf(s->Tape.TapeHeader));
    name += choice.AddedExtension;
    // A WAV file's signal reads back as a tape file.
    const std::string problem =
        choice.Format == TSaveFormat::sfWav
            ? ReopenProblem(s->Tape, TTapeLayout::tlTapeFile, std::string())
            : ReopenProblem(s->Tape,
                            choice.Format == TSaveFormat::sfTapeFile ? TTapeLayout::tlTapeFile : TTapeLayout::tlDataOnly,
                            name);
    if (!problem.empty() && !confirmed)
      return TJson{{"question", ReopenWarning(s->Tape, problem) + " Trotzdem speichern?"}};
    switch (choice.Format) {
      case TSaveFormat::sfTapeFile: s->Out = EncodeTapeFile(s->Tape.TapeImage, TTapeLayout::tlTapeFile); break;
      case TSaveFormat::sfDataOnly: s->Out = EncodeTapeFile(s->Tape.TapeImage, TTapeLayout::tlDataOnly); break;
      case TSaveFormat::sfWav: {
        s->Encoder.ApplyVolume(volume);
        s->Out = SignalWavBytes(s->Encoder, s->Tape.TapeImage, TimingOf(TimingAtPosition(timing)).Id);
        break;
      }
    }
    return TJson{{"name", name}, {"size", s->Out.size()}, {"wav", choice.Format == TSaveFormat::sfWav}};
  });
}

// The signal to play: Out holds the encoder's samples (8 bit, SampleRate per second);
// the answer the sample each block begins at.
// The longest signal the page plays: the whole signal is made in memory first (as
// bytes, then as the browser's floats), which a phone must hold. A C60's side.
constexpr int MaxPlayMinutes = 30;
constexpr std::int64_t MaxPlaySamples = std::int64_t{MaxPlayMinutes} * 60 * SampleRate;

EMSCRIPTEN_KEEPALIVE const char* bl_signal(TWebSession* s, int timing, int volume) {
  return Guarded(s, [&] {
    RequireTape(*s);
    const TTimingId id = TimingOf(TimingAtPosition(timing)).Id;
    // Counted only as far as the limit, so that a tape far too long is refused at once.
    if (TapeSampleCount(s->Tape.TapeImage, TimingOf(id), nullptr, MaxPlaySamples) > MaxPlaySamples)
      throw Exception("Das Signal ist zu lang für die Ausgabe auf dieser Seite (höchstens " +
                      std::to_string(MaxPlayMinutes) + " Minuten); als WAV-Datei speichern und abspielen");
    s->Encoder.ApplyVolume(volume);
    std::vector<std::int64_t>& starts = s->BlockStarts;
    starts.clear();
    TapeSampleCount(s->Tape.TapeImage, TimingOf(id), &starts);
    std::vector<std::uint8_t> wav = SignalWavBytes(s->Encoder, s->Tape.TapeImage, id);
    s->Out.assign(wav.begin() + WavHeaderSize, wav.end());
    s->PlaySamples = static_cast<std::int64_t>(s->Out.size());
    return TJson{{"sampleRate", SampleRate}, {"samples", s->Out.size()}, {"blockStarts", starts}};
  });
}

// Where the signal made by bl_signal is after played samples: "m:ss / m:ss  Block k von n".
EMSCRIPTEN_KEEPALIVE const char* bl_progress(TWebSession* s, double played) {
  return Guarded(s, [&] {
    const auto at = static_cast<std::int64_t>(played);
    return TJson{{"text", PlayProgressText(std::clamp<std::int64_t>(at, 0, s->PlaySamples), s->PlaySamples, s->BlockStarts)}};
  });
}

// The marks of a strip's time axis: seconds from start on width pixels, as the reading
// window labels them.
EMSCRIPTEN_KEEPALIVE const char* bl_ticks(TWebSession* s, double start, double seconds, double width) {
  return Guarded(s, [&] {
    TJson ticks = TJson::array();
    for (const TTimeTick& t : TimeTicks(start, seconds, width)) ticks.push_back({{"at", t.At}, {"label", t.Label}});
    return TJson{{"ticks", std::move(ticks)}};
  });
}

// The reading's progress line: "m:ss von m:ss gelesen, noch etwa m:ss" (left: the
// estimated seconds still to go, negative while unknown).
EMSCRIPTEN_KEEPALIVE const char* bl_read_progress(TWebSession* s, double read, double total, double left) {
  return Guarded(s, [&] {
    std::string text = MinSec(static_cast<std::int64_t>(read)) + " von " + MinSec(static_cast<std::int64_t>(total)) + " gelesen";
    if (left >= 0) text += ", noch etwa " + MinSec(static_cast<std::int64_t>(left + 0.999));
    return TJson{{"text", text}, {"read", MinSec(static_cast<std::int64_t>(read))}, {"total", MinSec(static_cast<std::int64_t>(total))}};
  });
}

// The desktop's message for a file that holds no audio the decoder reads.
EMSCRIPTEN_KEEPALIVE const char* bl_not_audio(TWebSession* s, const char* name) {
  return Guarded(s, [&] {
    return TJson{{"text", NotAudioMessage(name, "Das Format ist unbekannt oder die Datei ist beschädigt")}};
  });
}

// The samples of a capture as a WAV file (16 bit, as `record --wav` keeps them) in Out.
EMSCRIPTEN_KEEPALIVE const char* bl_capture_wav(TWebSession* s, double rate, const float* samples, std::size_t count) {
  return Guarded(s, [&] {
    const auto header = WavHeader(TWavFormat{static_cast<std::uint32_t>(rate), 1, 16}, count * 2);
    s->Out.assign(header.begin(), header.end());
    s->Out.reserve(header.size() + count * 2);
    for (std::size_t i = 0; i < count; ++i) {
      const auto v = static_cast<std::uint16_t>(
          static_cast<std::int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f)));
      s->Out.push_back(static_cast<std::uint8_t>(v & 0xFF));
      s->Out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return TJson{{"size", s->Out.size()}};
  });
}

// Reading: a recording begins (its name, rate and channels), its samples arrive per
// channel, it ends. A recording that is not one is refused with the desktop's message.
EMSCRIPTEN_KEEPALIVE const char* bl_rec_begin(TWebSession* s, const char* name, double rate, int channels) {
  return Guarded(s, [&] {
    s->Current.reset();
    s->Current = std::make_unique<TRecordingReader>(rate, channels < 0 ? 0 : channels, name);
    s->Level = std::make_unique<TInputLevel>(rate);
    return TJson::object();
  });
}

EMSCRIPTEN_KEEPALIVE void bl_rec_push(TWebSession* s, int channel, const float* samples, std::size_t count) {
  if (s->Current && channel >= 0 && static_cast<std::size_t>(channel) < s->Current->Count())
    s->Current->Push(static_cast<std::size_t>(channel), samples, count);
}

// The input level after these samples (the first channel as it arrives), with the
// core's warning.
EMSCRIPTEN_KEEPALIVE const char* bl_rec_level(TWebSession* s, const float* samples, std::size_t count) {
  return Guarded(s, [&] {
    if (!s->Level) throw Exception("Es läuft keine Aufnahme");
    const TLevelReading r = s->Level->Add(samples, count);
    return TJson{{"peakDbfs", r.PeakDbfs},
                 {"rmsDbfs", r.RmsDbfs},
                 {"clipping", r.Clipping},
                 {"tooQuiet", r.TooQuiet},
                 {"text", LevelText(r)},
                 {"elapsedText", MinSec(static_cast<std::int64_t>(r.Seconds))},
                 {"warning", LevelWarning(r)}};
  });
}

// The recording's end; frames of the declared frames of its file were there (declared
// below 0: a capture, or a file whose length is what is there).
EMSCRIPTEN_KEEPALIVE const char* bl_rec_end(TWebSession* s, double frames, double declared) {
  return Guarded(s, [&] {
    if (!s->Current) throw Exception("Es läuft keine Aufnahme");
    std::vector<TRecording> done = s->Current->Finish();
    if (!done.empty() && declared >= 0)
      done[0].Fault = DataEndsEarly(done[0].SampleRate, static_cast<std::int64_t>(frames), static_cast<std::int64_t>(declared));
    s->Current.reset();
    s->Level.reset();
    return KeepRecordings(s, std::move(done));
  });
}

// The recordings read to their end, as bytes in Out, and gone from this reader.
EMSCRIPTEN_KEEPALIVE const char* bl_rec_take(TWebSession* s) {
  return Guarded(s, [&] {
    s->Out.clear();
    TBytesOut out(s->Out);
    for (const TRecording& r : s->Recordings) PutRecording(out, r);
    const std::size_t count = s->Recordings.size();
    std::vector<TRecording>().swap(s->Recordings);
    return TJson{{"recordings", count}, {"size", s->Out.size()}};
  });
}

// Recordings taken from another reader (bl_rec_take), after those read here.
EMSCRIPTEN_KEEPALIVE const char* bl_rec_put(TWebSession* s, const std::uint8_t* data, std::size_t size) {
  return Guarded(s, [&] {
    TBytesIn in(data, size, RecordingsIncomplete);
    std::size_t count = 0;
    while (!in.AtEnd()) {
      s->Recordings.push_back(GetRecording(in));
      ++count;
    }
    return TJson{{"recordings", count}};
  });
}

// Reading in pieces: the page plans the pieces of a recording of count samples per channel
// (bl_piece_plan), each worker of its pool reads a piece of a channel from the samples
// its finder reads (bl_piece_read: from the piece's start to its end, first the index of
// the first one), a joiner per path joins them as they come and assembles its path
// (bl_join_begin, bl_join_add, bl_join_end), and the main reader chooses among the
// paths' copies (bl_choice_begin, bl_choice_overview, bl_choice_path, bl_choice_end);
// several recordings at once, each by the page's number for it. Where a finder must read
// on, the samples come from the worker's blSamples(number, channel, from, to, address),
// which writes them to the address.
EMSCRIPTEN_KEEPALIVE const char* bl_piece_plan(TWebSession* s, double rate, double count, int pieces) {
  return Guarded(s, [&] {
    const TPiecePlan plan = PlanOf(rate, 0, count, pieces);
    TJson starts = TJson::array(), ends = TJson::array();
    const std::vector<std::int64_t> first = PieceStarts(plan);
    for (std::size_t k = 0; k < plan.Pieces(); ++k) {
      starts.push_back(first[k]);
      ends.push_back(PieceEnd(plan, k));
    }
    return TJson{{"pieces", plan.Pieces()}, {"bounds", plan.Bounds}, {"starts", starts}, {"ends", ends}};
  });
}

// Out: the piece as each path's joiner takes it, then its overview; their sizes answered.
EMSCRIPTEN_KEEPALIVE const char* bl_piece_read(TWebSession* s, double rate, double count, int pieces, int piece,
                                               int channel, const float* samples, double first, std::size_t n) {
  return Guarded(s, [&] {
    const TPiecePlan plan = PlanOf(rate, channel, count, pieces);
    if (piece < 0 || static_cast<std::size_t>(piece) >= plan.Pieces()) throw Exception("Interner Fehler: kein solches Stück");
    const auto from = static_cast<std::int64_t>(first);
    const TSamplesAt at = [&](std::int64_t a, std::int64_t b) {
      if (a < from || b > from + static_cast<std::int64_t>(n)) throw Exception("Interner Fehler: Abtastwerte außerhalb des Stücks");
      return samples + (a - from);
    };
    const TPieceRead read = ReadPiece(plan, static_cast<std::size_t>(piece), at);
    s->Out.clear();
    TBytesOut out(s->Out);
    TJson sizes = TJson::array();
    std::size_t before = 0;
    const auto Part = [&] {
      sizes.push_back(s->Out.size() - before);
      before = s->Out.size();
    };
    for (std::size_t p = 0; p < ReadingPaths; ++p) {
      PutPieceRead(out, read, p);
      Part();
    }
    out.PutAll(read.OverviewMin);
    out.PutAll(read.OverviewMax);
    Part();
    return TJson{{"sizes", sizes}};
  });
}

EM_JS(int, bl_read_samples, (int id, int channel, double from, double to, float* out), {
  return self.blSamples ? self.blSamples(id, channel, from, to, out) : 0;
});

// What blSamples answers where this worker holds no samples of the recording (one the
// browser decoded, whose samples the page holds): a finder that must read on cannot, and
// the pieces stop as where a piece cannot take over.
constexpr int SamplesNotHere = 2;
struct TSamplesNotHere {};

// The joiner of path (0 .. ReadingPaths - 1) of every channel of recording id.
EMSCRIPTEN_KEEPALIVE const char* bl_join_begin(TWebSession* s, int id, const char* name, double rate, int channels,
                                               double count, int pieces, int path) {
  return Guarded(s, [&] {
    s->Joins.erase(id);
    TRecordingReader checked(rate, channels < 0 ? 0 : static_cast<std::size_t>(channels), name);  // refused as one reader would
    if (path < 0 || static_cast<std::size_t>(path) >= ReadingPaths) throw Exception("Interner Fehler: kein solcher Leseweg");
    auto join = std::make_unique<TWebSession::TJoin>();
    join->Name = name;
    join->Control.StopWhereNotJoined = true;
    TWebSession::TJoin* j = join.get();
    for (int c = 0; c < channels; ++c) {
      join->Plans.push_back(PlanOf(rate, c, count, pieces));
      const TSamplesAt at = [j, id, c](std::int64_t from, std::int64_t to) {
        j->Window.resize(static_cast<std::size_t>(to - from));
        const int got = bl_read_samples(id, c, static_cast<double>(from), static_cast<double>(to), j->Window.data());
        if (got == SamplesNotHere) throw TSamplesNotHere{};
        if (!got) throw Exception("Die Aufnahme \"" + j->Name + "\" ließ sich nicht weiterlesen");
        return j->Window.data();
      };
      join->Joiners.push_back(
          std::make_unique<TChannelJoiner>(join->Plans.back(), at, &join->Control, static_cast<std::size_t>(path)));
      join->Added.emplace_back(join->Plans.back().Pieces(), false);
    }
    s->Joins[id] = std::move(join);
    return TJson::object();
  });
}

// A piece of a channel taken in; Out: what the path made of it and the pieces before;
// readOn: a piece could not take over (the finder before would read on; the joiners of
// the recording stop), or a finder would read on in samples this worker does not hold.
EMSCRIPTEN_KEEPALIVE const char* bl_join_add(TWebSession* s, int id, int channel, int piece, const std::uint8_t* data,
                                             std::size_t size) {
  return Guarded(s, [&] {
    TWebSession::TJoin& j = JoinOf(s, id);
    const std::size_t c = ChannelOf(channel, j.Joiners.size());
    if (piece < 0 || static_cast<std::size_t>(piece) >= j.Plans[c].Pieces() || j.Added[c][static_cast<std::size_t>(piece)])
      throw Exception("Interner Fehler: kein solches Stück");
    const auto k = static_cast<std::size_t>(piece);
    TBytesIn in(data, size, RecordingsIncomplete);
    TPieceRead read = GetPieceRead(in, j.Plans[c]);
    j.Added[c][k] = true;
    try {
      j.Joiners[c]->Add(k, std::move(read));
    } catch (const TSamplesNotHere&) {
      j.Control.Stop = true;
      s->Out.clear();
      return TJson{{"size", 0}, {"readOn", true}};
    }
    s->Out.clear();
    TBytesOut out(s->Out);
    PutPathOutput(out, j.Joiners[c]->TakePath());
    const bool readOn = j.Joiners[c]->SomeReadOn();
    return TJson{{"size", s->Out.size()}, {"readOn", readOn}};
  });
}

// The recording's end: the pieces never read (a cancel) count as stopped, so that what
// was read before them is kept. Out: what the path made since, per channel (their sizes
// answered); nothing where keep is 0 (a piece could not be read).
EMSCRIPTEN_KEEPALIVE const char* bl_join_end(TWebSession* s, int id, int keep) {
  return Guarded(s, [&] {
    JoinOf(s, id);
    std::unique_ptr<TWebSession::TJoin> j = std::move(s->Joins[id]);
    s->Joins.erase(id);
    s->Out.clear();
    TJson sizes = TJson::array();
    if (!keep) return TJson{{"sizes", sizes}};
    TBytesOut out(s->Out);
    for (std::size_t c = 0; c < j->Joiners.size(); ++c) {
      for (std::size_t k = 0; k < j->Added[c].size(); ++k)
        if (!j->Added[c][k]) {
          TPieceRead never;
          never.Stopped = true;
          j->Joiners[c]->Add(k, std::move(never));
        }
      const std::size_t before = s->Out.size();
      PutPathOutput(out, j->Joiners[c]->TakePath());
      sizes.push_back(s->Out.size() - before);
    }
    return TJson{{"sizes", sizes}};
  });
}

EMSCRIPTEN_KEEPALIVE const char* bl_choice_begin(TWebSession* s, int id, const char* name, double rate, int channels,
                                                 double count, int pieces) {
  return Guarded(s, [&] {
    s->Choices.erase(id);
    TRecordingReader checked(rate, channels < 0 ? 0 : static_cast<std::size_t>(channels), name);  // refused as one reader would
    auto choice = std::make_unique<TWebSession::TChoice>();
    choice->Name = name;
    choice->Rate = rate;
    choice->Count = static_cast<std::int64_t>(count);
    for (int c = 0; c < channels; ++c)
      choice->Choosers.push_back(std::make_unique<TPathsChooser>(PlanOf(rate, c, count, pieces)));
    s->Choices[id] = std::move(choice);
    return TJson::object();
  });
}

// A piece's overview (as bl_piece_read made it).
EMSCRIPTEN_KEEPALIVE const char* bl_choice_overview(TWebSession* s, int id, int channel, int piece, const std::uint8_t* data,
                                                    std::size_t size) {
  return Guarded(s, [&] {
    TWebSession::TChoice& choice = ChoiceOf(s, id);
    const std::size_t c = ChannelOf(channel, choice.Choosers.size());
    TBytesIn in(data, size, RecordingsIncomplete);
    std::vector<float> min = in.GetAll<float>();
    std::vector<float> max = in.GetAll<float>();
    choice.Choosers[c]->AddOverview(static_cast<std::size_t>(std::max(0, piece)), std::move(min), std::move(max));
    return TJson::object();
  });
}

// What path made (as bl_join_add or bl_join_end made it).
EMSCRIPTEN_KEEPALIVE const char* bl_choice_path(TWebSession* s, int id, int channel, int path, const std::uint8_t* data,
                                                std::size_t size) {
  return Guarded(s, [&] {
    TWebSession::TChoice& choice = ChoiceOf(s, id);
    const std::size_t c = ChannelOf(channel, choice.Choosers.size());
    TBytesIn in(data, size, RecordingsIncomplete);
    choice.Choosers[c]->AddPath(static_cast<std::size_t>(std::max(0, path)), GetPathOutput(in));
    return TJson::object();
  });
}

// The recording's end, once every path ended: kept (unless keep is 0) after those read
// before; its file declares declared frames (below 0: what is there). Answers the
// samples read, the blocks found and the joins made.
EMSCRIPTEN_KEEPALIVE const char* bl_choice_end(TWebSession* s, int id, int keep, double declared) {
  return Guarded(s, [&] {
    ChoiceOf(s, id);
    std::unique_ptr<TWebSession::TChoice> choice = std::move(s->Choices[id]);
    s->Choices.erase(id);
    if (!keep) return TJson::object();
    std::vector<TJoinedChannel> joined;
    std::size_t joins = 0;  // pieces that took over (the others were read on by the one before)
    for (const auto& chooser : choice->Choosers) {
      joined.push_back(chooser->Take());
      joins += joined.back().Joins;
    }
    const std::optional<TRecordingFault> fault =
        declared >= 0 ? DataEndsEarly(choice->Rate, choice->Count, static_cast<std::int64_t>(declared)) : std::nullopt;
    TJson kept = KeepRecordings(s, TRecordingReader::FromJoined(choice->Rate, std::move(joined), choice->Name, fault));
    kept["joins"] = joins;
    return kept;
  });
}

EMSCRIPTEN_KEEPALIVE void bl_rec_clear(TWebSession* s) {
  s->Recordings.clear();
  s->Joins.clear();
  s->Choices.clear();
  s->Current.reset();
  s->Level.reset();
  s->Found.clear();
  s->FoundNames.clear();
}

// What was read: the recordings merged as `read` does, the report's JSON (with
// overview: each recording's overview, its values in Out), each file's header and
// download name, and the German summary.
EMSCRIPTEN_KEEPALIVE const char* bl_report(TWebSession* s, int overview) {
  return Guarded(s, [&] {
    TReadReport report;
    report.Recordings = AllRecordings(*s);
    s->Found = MergeFiles(report.Recordings);
    s->FoundNames.clear();
    std::map<std::string, int> taken;
    TJson headers = TJson::array();
    for (const TFoundFile& f : s->Found) {
      const std::string base = TapeFileBaseName(f);
      const std::string name = NumberedTapeFileName(base, ++taken[base]);
      s->FoundNames.push_back(name);
      report.Files.push_back({f, name});
      TJson h = f.HeaderGood ? HeaderJson(f.Header) : TJson(nullptr);
      headers.push_back(h);
    }
    TJson j = ReadJson(report);
    if (overview != 0) {
      // Each recording's overview without its values in the JSON: they go into Out as
      // 32-bit floats, per recording its lows and then its highs (as numbers in the text
      // they cost the most of the whole report to write and to parse).
      s->Out.clear();
      for (std::size_t r = 0; r < report.Recordings.size(); ++r) {
        const TWaveOverview& o = report.Recordings[r].Overview;
        j["recordings"][r]["overview"] = OverviewJson(report.Recordings[r], false);
        for (const std::vector<float>* values : {&o.Min, &o.Max}) {
          const auto* bytes = reinterpret_cast<const std::uint8_t*>(values->data());
          s->Out.insert(s->Out.end(), bytes, bytes + values->size() * sizeof(float));
        }
      }
    }
    j["headers"] = headers;
    // What the page draws: the same view the reading window draws.
    j["view"] = ReadingViewJson(report.Recordings, report.Files);
    j["foundLine"] = FoundLine(report.Files);
    j["summary"] = ValidUtf8(ReadSummary(report.Files, report.Recordings));
    return j;
  });
}

// The tape file of found file index (after bl_report) into Out.
EMSCRIPTEN_KEEPALIVE const char* bl_found_bytes(TWebSession* s, int index) {
  return Guarded(s, [&] {
    if (index < 0 || static_cast<std::size_t>(index) >= s->Found.size()) throw Exception("Keine solche Datei");
    s->Out = TapeFileBytes(s->Found[static_cast<std::size_t>(index)]);
    return TJson{{"name", s->FoundNames[static_cast<std::size_t>(index)]}, {"size", s->Out.size()}};
  });
}

// The waves of recording index's block that begins at start (a mark's start), between
// two seconds of the recording: what the reader took each for and the bytes they make.
EMSCRIPTEN_KEEPALIVE const char* bl_block_waves(TWebSession* s, int recording, double start, double from, double to) {
  return Guarded(s, [&] {
    const std::vector<TRecording> arriving = s->Current ? s->Current->SoFar() : std::vector<TRecording>{};
    const auto r = static_cast<std::size_t>(recording);
    const TRecording* rec = recording < 0                   ? nullptr
                            : r < s->Recordings.size()      ? &s->Recordings[r]
                            : r - s->Recordings.size() < arriving.size() ? &arriving[r - s->Recordings.size()]
                                                                         : nullptr;
    if (!rec) throw Exception("Keine solche Aufnahme");
    // The mark's start is rounded to a microsecond in the JSON.
    for (const TReadBlock& b : rec->Blocks)
      if (std::abs(b.Start - start) < 2e-6) return BlockWavesJson(BlockWaves(b, from, to));
    return BlockWavesJson({});
  });
}

// The content of the opened tape image; hex: the hex view.
EMSCRIPTEN_KEEPALIVE const char* bl_content(TWebSession* s, int hex) {
  return Guarded(s, [&] {
    if (!s->Loaded) throw Exception("Kein Bandabbild geöffnet");
    return ContentAnswer(ContentSourceOf(s->Tape), hex);
  });
}

// The content of found file index (after bl_report), each line with its blocks' verdicts.
EMSCRIPTEN_KEEPALIVE const char* bl_found_content(TWebSession* s, int index, int hex) {
  return Guarded(s, [&] {
    if (index < 0 || static_cast<std::size_t>(index) >= s->Found.size()) throw Exception("Keine solche Datei");
    return ContentAnswer(ContentSourceOf(s->Found[static_cast<std::size_t>(index)]), hex);
  });
}

}  // extern "C"
