// SPDX-License-Identifier: MIT
// Recordings in audio files, read through libsndfile.
#include "decode/audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/errors.h"

namespace bandlauf {

namespace {

// Frames read at a time: memory stays the same however long the recording is.
constexpr sf_count_t ChunkFrames = 8192;

std::string NotAudio(const std::string& name, const std::string& reason) {
  return FormatMessage("Datei \"%s\" ist keine lesbare Tonaufnahme. %s", {name, reason});
}

struct TSndCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using TSndFile = std::unique_ptr<SNDFILE, TSndCloser>;

// Reads every frame of an open file, each channel into its own reader.
std::vector<TRecording> ReadAll(SNDFILE* file, const SF_INFO& info, const std::string& name) {
  if (info.channels < 1) throw Exception(NotAudio(name, "Sie hat keine Kanäle"));
  if (info.samplerate < MinRecordingRate || info.samplerate > MaxRecordingRate)
    throw Exception(NotAudio(name, FormatMessage("Die Abtastrate %s Hz liegt nicht zwischen %s und %s Hz",
                                                 {std::to_string(info.samplerate), std::to_string(MinRecordingRate),
                                                  std::to_string(MaxRecordingRate)})));
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<std::unique_ptr<TBlockReader>> readers;
  std::vector<TRecording> recordings(channels);
  for (std::size_t c = 0; c < channels; ++c) {
    readers.push_back(std::make_unique<TBlockReader>(info.samplerate, static_cast<int>(c)));
    recordings[c].Path = name;
  }
  // Integer formats come scaled to -1..1; float files are taken as they are (the block
  // reader clips them and takes NaN and infinity as damage).
  sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  std::vector<float> interleaved(static_cast<std::size_t>(ChunkFrames) * channels);
  std::vector<float> one(static_cast<std::size_t>(ChunkFrames));
  auto collect = [&](std::size_t c) {
    std::vector<TReadBlock> blocks = readers[c]->TakeBlocks();
    std::move(blocks.begin(), blocks.end(), std::back_inserter(recordings[c].Blocks));
  };
  for (;;) {
    const sf_count_t got = sf_readf_float(file, interleaved.data(), ChunkFrames);
    if (got <= 0) break;
    const auto frames = static_cast<std::size_t>(got);
    for (std::size_t c = 0; c < channels; ++c) {
      for (std::size_t i = 0; i < frames; ++i) one[i] = interleaved[i * channels + c];
      readers[c]->Push(one.data(), frames);
      collect(c);
    }
  }
  for (std::size_t c = 0; c < channels; ++c) {
    readers[c]->Finish();
    collect(c);
  }
  return recordings;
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

std::vector<TRecording> ReadRecordingFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    throw EFOpenError(FormatMessage("Datei \"%s\" kann nicht geöffnet werden. %s", {path, SystemReason(errno)}));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : 0;
    ::close(fd);
    throw EFOpenError(FormatMessage("Datei \"%s\" kann nicht geöffnet werden. %s",
                                    {path, err ? SystemReason(err) : "Das ist keine gewöhnliche Datei"}));
  }
  // Reads that wait for data are fine from here on.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Closed after libsndfile is done with it, whether it opened the file or not.
  struct TFdCloser {
    int fd;
    ~TFdCloser() { ::close(fd); }
  } closer{fd};
  SF_INFO info{};
  TSndFile file(sf_open_fd(fd, SFM_READ, &info, SF_FALSE));
  if (!file) throw Exception(NotAudio(path, "Das Format ist unbekannt oder die Datei ist beschädigt"));
  return ReadAll(file.get(), info, path);
}

std::vector<TRecording> ReadRecordingMemory(const std::uint8_t* data, std::size_t size, const std::string& name) {
  TMemoryFile memory{data, static_cast<sf_count_t>(size)};
  SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  SF_INFO info{};
  TSndFile file(sf_open_virtual(&io, SFM_READ, &info, &memory));
  if (!file) throw Exception(NotAudio(name, "Das Format ist unbekannt oder die Datei ist beschädigt"));
  return ReadAll(file.get(), info, name);
}

}  // namespace bandlauf
