// SPDX-License-Identifier: MIT
// Recordings in audio files, read through libsndfile.
#include "decode/audio_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/format.h"
#include "decode/flac_file.h"
#include "decode/stderr_capture.h"

namespace bandlauf {

namespace {

// Frames read at a time: memory stays the same however long the recording is.
constexpr sf_count_t ChunkFrames = 8192;
// Frames read at a time into the sink's own room: fewer calls, each of which asks the
// file where it is (a system call).
constexpr sf_count_t RoomFrames = 65536;

struct TSndCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using TSndFile = std::unique_ptr<SNDFILE, TSndCloser>;

// Why a recording could not be read to its end, if it could not: the decoder reported
// an error or gave fewer frames than the file declares (declared: from the file's own
// header where libsndfile took the length from what is there; an MP3's length is an
// estimate and not held against it), or it wrote on stderr at messageAt (frames); the
// last read asked for lastRead frames.
std::optional<TRecordingFault> FaultOf(SNDFILE* file, const SF_INFO& info, sf_count_t frames,
                                       std::optional<sf_count_t> messageAt, std::optional<sf_count_t> declared,
                                       sf_count_t lastRead) {
  const bool exactLength = (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG && info.frames != SF_COUNT_MAX;
  const sf_count_t length = std::max(declared.value_or(0), info.frames);
  const bool error = sf_error(file) != SF_ERR_NO_ERROR;
  const bool short_ = exactLength && frames < length;
  if (!messageAt && !error && !short_) return std::nullopt;
  const auto seconds = [&](sf_count_t n) { return static_cast<double>(n) / info.samplerate; };
  TRecordingFault fault;
  if (exactLength) fault.Declared = seconds(length);
  if (error || short_) fault.LostFrom = seconds(frames);
  // The place of a message: where it came, unless that was in the read that stopped.
  fault.At = messageAt && (!fault.LostFrom || frames - *messageAt > lastRead) ? seconds(*messageAt) : seconds(frames);
  fault.Reason = messageAt ? "Der Decoder meldet beschädigte Daten."
                 : error   ? "Die Daten sind beschädigt, der Decoder bricht ab."
                           : DataEndsEarlyText;
  return fault;
}

// The frames a WAV file's header declares for its data, where the file holds fewer
// bytes than that: libsndfile then takes what is there as the length and says nothing.
// bytesAt reads from the file's first byte; size is the file's size. Unset for other
// formats, for a header that leaves the length open (0 or FFFFFFFFH, as a stream
// writes it) and where the data is all there.
std::optional<sf_count_t> TruncatedWavFrames(const std::function<std::size_t(std::uint8_t*, std::size_t, std::uint64_t)>& bytesAt,
                                             std::uint64_t size) {
  // RIFF layout: "RIFF", size, "WAVE", then chunks of id (4), size (4, little-endian), body.
  constexpr std::uint64_t FirstChunk = 12, ChunkHeader = 8, BlockAlignAt = 12;
  const auto u32 = [](const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  };
  std::uint8_t head[FirstChunk];
  if (bytesAt(head, sizeof head, 0) != sizeof head || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return std::nullopt;
  std::uint32_t blockAlign = 0;
  for (std::uint64_t at = FirstChunk; at + ChunkHeader <= size;) {
    std::uint8_t chunk[ChunkHeader + 16];
    const std::size_t got = bytesAt(chunk, sizeof chunk, at);
    if (got < ChunkHeader) return std::nullopt;
    const std::uint32_t length = u32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && got >= ChunkHeader + BlockAlignAt + 2)
      blockAlign = std::uint32_t{chunk[ChunkHeader + BlockAlignAt]} | std::uint32_t{chunk[ChunkHeader + BlockAlignAt + 1]} << 8;
    if (std::memcmp(chunk, "data", 4) == 0) {
      const std::uint64_t present = size - (at + ChunkHeader);
      if (blockAlign == 0 || length == 0 || length == 0xFFFFFFFF || length <= present) return std::nullopt;
      return static_cast<sf_count_t>(length / blockAlign);
    }
    at += ChunkHeader + length + (length & 1);  // chunks are padded to an even length
  }
  return std::nullopt;
}

// The readers of an open file's channels.
TRecordingReader ChannelReaders(const SF_INFO& info, const std::string& name) {
  return TRecordingReader(info.samplerate, info.channels < 1 ? 0 : static_cast<std::size_t>(info.channels), name);
}

using TChannelSink = decltype(TDecodeSink::Samples);
using TSinkRoom = decltype(TDecodeSink::Room);

// Reads every frame of an open file through libsndfile into sink (one channel straight
// into room where it gives a place). capture, if given, is holding stderr: what the
// decoder writes there makes a fault.
std::optional<TRecordingFault> ReadFrames(SNDFILE* file, const SF_INFO& info, std::size_t channels,
                                          const TChannelSink& sink, const TSinkRoom& room, TStderrCapture* capture,
                                          std::optional<sf_count_t> declared, const std::atomic<bool>* stop) {
  // Integer formats come scaled to -1..1; float files are taken as they are (the block
  // reader clips them and takes NaN and infinity as damage).
  sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  std::vector<float> interleaved(static_cast<std::size_t>(ChunkFrames) * channels);
  std::vector<float> one(static_cast<std::size_t>(ChunkFrames));
  sf_count_t total = 0;
  // Frames before the read that made the decoder write on stderr (0: while opening).
  std::optional<sf_count_t> messageAt;
  if (capture && capture->Written()) messageAt = 0;
  sf_count_t asked = ChunkFrames;
  for (;;) {
    if (stop && stop->load(std::memory_order_relaxed)) return std::nullopt;
    float* in = channels == 1 && room ? room(static_cast<std::size_t>(RoomFrames)) : nullptr;
    asked = in ? RoomFrames : ChunkFrames;
    const sf_count_t got = sf_readf_float(file, in ? in : interleaved.data(), asked);
    if (capture && capture->Written() && !messageAt) messageAt = total;
    if (got <= 0) break;
    total += got;
    const auto frames = static_cast<std::size_t>(got);
    if (channels == 1) {
      sink(0, in ? in : interleaved.data(), frames);
      continue;
    }
    for (std::size_t c = 0; c < channels; ++c) {
      for (std::size_t i = 0; i < frames; ++i) one[i] = interleaved[i * channels + c];
      sink(c, one.data(), frames);
    }
  }
  return FaultOf(file, info, total, messageAt, declared, asked);
}

// Decodes an open file into sink: FLAC through libFLAC from the file's first byte (read),
// everything else through libsndfile.
std::optional<TRecordingFault> DecodeAll(SNDFILE* file, const SF_INFO& info, std::size_t channels,
                                         const TChannelSink& sink, const TSinkRoom& room, TStderrCapture* capture,
                                         const TFlacBytes& read, std::optional<sf_count_t> declared,
                                         const std::atomic<bool>* stop) {
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) return DecodeFlac(read, info.samplerate, channels, sink);
  return ReadFrames(file, info, channels, sink, room, capture, declared, stop);
}

// Reads an open file into one reader per channel.
std::vector<TRecording> ReadAll(SNDFILE* file, const SF_INFO& info, const std::string& name,
                                TStderrCapture* capture, const TFlacBytes& read, std::optional<sf_count_t> declared,
                                const std::atomic<bool>* stop) {
  TRecordingReader readers = ChannelReaders(info, name);
  return readers.Finish(DecodeAll(
      file, info, readers.Count(), [&](std::size_t c, const float* s, std::size_t n) { readers.Push(c, s, n); },
      nullptr, capture, read, declared, stop));
}

// The same into a sink, its format first.
std::optional<TRecordingFault> DecodeAllInto(SNDFILE* file, const SF_INFO& info, const std::string& name,
                                             TStderrCapture* capture, const TFlacBytes& read,
                                             std::optional<sf_count_t> declared, const std::atomic<bool>* stop,
                                             const TDecodeSink& sink) {
  const std::size_t channels = ChannelReaders(info, name).Count();  // refuses what no reader reads
  // The length libsndfile gives is the frames there, except for the formats it estimates.
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const bool exact = major != SF_FORMAT_MPEG && major != SF_FORMAT_OGG && info.frames > 0 && info.frames != SF_COUNT_MAX;
  sink.Format(info.samplerate, channels, exact ? static_cast<std::int64_t>(info.frames) : -1);
  return DecodeAll(file, info, channels, sink.Samples, sink.Room, capture, read, declared, stop);
}

// A byte range in memory as libsndfile's virtual file.
struct TMemoryFile {
  const std::uint8_t* Data;
  sf_count_t Size;
  sf_count_t Pos = 0;
};

sf_count_t MemLength(void* user) { return static_cast<TMemoryFile*>(user)->Size; }

sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<TMemoryFile*>(user);
  sf_count_t to = offset;
  if (whence == SEEK_CUR) to += m->Pos;
  if (whence == SEEK_END) to += m->Size;
  if (to < 0 || to > m->Size) return -1;
  m->Pos = to;
  return to;
}

sf_count_t MemRead(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<TMemoryFile*>(user);
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, m->Size - m->Pos));
  if (n > 0) std::memcpy(ptr, m->Data + m->Pos, static_cast<std::size_t>(n));
  m->Pos += n;
  return n;
}

sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t MemTell(void* user) { return static_cast<TMemoryFile*>(user)->Pos; }

}  // namespace

namespace {

// Opens the file at path and hands it to use(file, info, capture, read, declared).
template <class F>
auto WithRecordingFile(const std::string& path, TDecoderMessages messages, const std::atomic<bool>* stop, F use) {
  // Closed after libsndfile is done with it, whether it opened the file or not.
  const TReadFile opened(path);
  const int fd = opened.Fd();
  // Held until libsndfile has closed the file, and put back before the caller prints
  // any message.
  std::optional<TStderrCapture> capture;
  if (messages == TDecoderMessages::dmCaptured) capture.emplace();
  SF_INFO info{};
  TSndFile file(sf_open_fd(fd, SFM_READ, &info, SF_FALSE));
  if (!file) throw Exception(NotAudioMessage(path, "Das Format ist unbekannt oder die Datei ist beschädigt"));
  // For libFLAC, the file again from its first byte.
  const TFlacBytes read = [fd, stop, rewound = false](std::uint8_t* buffer, std::size_t size) mutable -> std::size_t {
    if (stop && stop->load(std::memory_order_relaxed)) return 0;
    if (!rewound && ::lseek(fd, 0, SEEK_SET) != 0) return 0;
    rewound = true;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return 0;
    }
  };
  struct stat st {};
  const std::optional<sf_count_t> declared =
      ::fstat(fd, &st) == 0 ? TruncatedWavFrames(
                                  [fd](std::uint8_t* buffer, std::size_t n, std::uint64_t at) {
                                    const ssize_t got = ::pread(fd, buffer, n, static_cast<off_t>(at));
                                    return got > 0 ? static_cast<std::size_t>(got) : std::size_t{0};
                                  },
                                  static_cast<std::uint64_t>(st.st_size))
                            : std::nullopt;
  return use(file.get(), info, capture ? &*capture : nullptr, read, declared);
}

}  // namespace

std::vector<TRecording> ReadRecordingFile(const std::string& path, TDecoderMessages messages,
                                          const std::atomic<bool>* stop) {
  return WithRecordingFile(path, messages, stop, [&](SNDFILE* file, const SF_INFO& info, TStderrCapture* capture,
                                                     const TFlacBytes& read, std::optional<sf_count_t> declared) {
    return ReadAll(file, info, path, capture, read, declared, stop);
  });
}

std::optional<TRecordingFault> DecodeRecordingFileInto(const std::string& path, TDecoderMessages messages,
                                                       const std::atomic<bool>* stop, const TDecodeSink& sink) {
  return WithRecordingFile(path, messages, stop, [&](SNDFILE* file, const SF_INFO& info, TStderrCapture* capture,
                                                     const TFlacBytes& read, std::optional<sf_count_t> declared) {
    return DecodeAllInto(file, info, path, capture, read, declared, stop, sink);
  });
}

TDecodedRecording DecodeRecordingFile(const std::string& path, TDecoderMessages messages,
                                      const std::atomic<bool>* stop) {
  TDecodedRecording decoded;
  TDecodeSink sink;
  sink.Format = [&](double rate, std::size_t channels, std::int64_t frames) {
    decoded.Rate = rate;
    decoded.Channels.resize(channels);
    if (frames > 0)
      for (auto& c : decoded.Channels) c.reserve(static_cast<std::size_t>(frames));
  };
  sink.Samples = [&](std::size_t c, const float* s, std::size_t n) {
    decoded.Channels[c].insert(decoded.Channels[c].end(), s, s + n);
  };
  decoded.Fault = DecodeRecordingFileInto(path, messages, stop, sink);
  return decoded;
}

std::vector<float> ReadRecordingSamples(const std::string& path, int channel, std::int64_t first,
                                        std::int64_t count) {
  const TReadFile opened(path);
  SF_INFO info{};
  TSndFile file(sf_open_fd(opened.Fd(), SFM_READ, &info, SF_FALSE));
  if (!file) throw Exception(NotAudioMessage(path, "Das Format ist unbekannt oder die Datei ist beschädigt"));
  if (channel < 0 || channel >= info.channels)
    throw Exception(FormatMessage("Die Aufnahme \"%s\" hat keinen Kanal %s.", {path, std::to_string(channel + 1)}));
  std::vector<float> samples;
  if (count <= 0 || first < 0 || sf_seek(file.get(), first, SEEK_SET) != first) return samples;
  sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<float> interleaved(static_cast<std::size_t>(ChunkFrames) * channels);
  samples.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, info.frames)));
  while (static_cast<std::int64_t>(samples.size()) < count) {
    const sf_count_t want = std::min<sf_count_t>(ChunkFrames, count - static_cast<std::int64_t>(samples.size()));
    const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), want);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i)
      samples.push_back(interleaved[static_cast<std::size_t>(i) * channels + static_cast<std::size_t>(channel)]);
  }
  return samples;
}

std::vector<TRecording> ReadRecordingMemory(const std::uint8_t* data, std::size_t size, const std::string& name,
                                            TDecoderMessages messages) {
  TMemoryFile memory{data, static_cast<sf_count_t>(size)};
  SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  std::optional<TStderrCapture> capture;
  if (messages == TDecoderMessages::dmCaptured) capture.emplace();
  SF_INFO info{};
  TSndFile file(sf_open_virtual(&io, SFM_READ, &info, &memory));
  if (!file) throw Exception(NotAudioMessage(name, "Das Format ist unbekannt oder die Datei ist beschädigt"));
  TMemoryFile again{data, static_cast<sf_count_t>(size)};
  const TFlacBytes read = [&again](std::uint8_t* buffer, std::size_t n) {
    return static_cast<std::size_t>(MemRead(buffer, static_cast<sf_count_t>(n), &again));
  };
  const std::optional<sf_count_t> declared = TruncatedWavFrames(
      [&](std::uint8_t* buffer, std::size_t n, std::uint64_t at) {
        if (at >= size) return std::size_t{0};
        n = std::min<std::size_t>(n, size - static_cast<std::size_t>(at));
        std::memcpy(buffer, data + at, n);
        return n;
      },
      size);
  return ReadAll(file.get(), info, name, capture ? &*capture : nullptr, read, declared, nullptr);
}

}  // namespace bandlauf
