// SPDX-License-Identifier: MIT
// FLAC recordings through libFLAC's stream decoder.
#include "decode/flac_file.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/format.h"

namespace bandlauf {

namespace {

// Silence for lost frames is handed on in pieces of this many samples.
constexpr std::uint64_t SilencePiece = 8192;
// The longest stretch taken as lost to damage, in seconds; a frame further on is taken
// for one found on damaged data (the length in the stream's header is not protected
// by a check sum, and a bogus one must not make hours of silence).
constexpr std::uint64_t MaxLostSeconds = 600;

const char* ErrorText(FLAC__StreamDecoderErrorStatus status) {
  switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: return "kein Rahmen gefunden";
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return "Rahmenkopf beschädigt";
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "Prüfsumme eines Rahmens falsch";
    case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: return "Rahmen nicht lesbar";
    default: return "Metadaten beschädigt";
  }
}

struct TFlacRun {
  TFlacRun(const TFlacBytes& read, const TFlacSamples& take, std::size_t channels)
      : Read(read), Take(take), Channels(channels) {}

  const TFlacBytes& Read;
  const TFlacSamples& Take;
  std::size_t Channels;
  std::uint64_t MaxLost = 0;  // samples
  std::uint64_t Total = 0;  // samples per channel the stream declares; 0: unknown
  std::uint64_t Next = 0;   // the sample number the next frame should begin with
  std::vector<float> Buffer;
  int Places = 0;  // places with errors (the decoder may report one place twice)
  std::uint64_t FirstErrorAt = 0, LastErrorAt = 0;
  std::uint64_t Silent = 0;  // samples per channel of frames skipped after damage
  const char* FirstError = "";

  // Damage where the stream stands.
  void Damage(const char* what) {
    if (Places == 0) {
      FirstErrorAt = Next;
      FirstError = what;
    }
    if (Places == 0 || Next != LastErrorAt) ++Places;
    LastErrorAt = Next;
  }

  void Silence(std::uint64_t until) {
    while (Next < until) {
      const auto n = static_cast<std::size_t>(std::min(until - Next, SilencePiece));
      Buffer.assign(n, 0.0f);
      for (std::size_t c = 0; c < Channels; ++c) Take(c, Buffer.data(), n);
      Next += n;
    }
  }
};

FLAC__StreamDecoderReadStatus FlacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* user) {
  auto* run = static_cast<TFlacRun*>(user);
  *bytes = *bytes == 0 ? 0 : run->Read(buffer, *bytes);
  return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus WriteFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* user) {
  auto* run = static_cast<TFlacRun*>(user);
  const FLAC__FrameHeader& h = frame->header;
  const std::uint64_t at = h.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                               ? h.number.sample_number
                               : std::uint64_t{h.number.frame_number} * h.blocksize;
  // A frame that does not fit where the stream stands was found on damaged data.
  if (h.channels != run->Channels || at < run->Next || at - run->Next > run->MaxLost ||
      (run->Total > 0 && at + h.blocksize > run->Total)) {
    run->Damage("ein Rahmen passt nicht in den Datenstrom");
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  run->Silent += at - run->Next;
  run->Silence(at);  // frames skipped after damage
  const auto scale = static_cast<float>(std::ldexp(1.0, 1 - static_cast<int>(h.bits_per_sample)));
  run->Buffer.resize(h.blocksize);
  for (std::size_t c = 0; c < run->Channels; ++c) {
    for (std::size_t i = 0; i < h.blocksize; ++i) run->Buffer[i] = static_cast<float>(buffer[c][i]) * scale;
    run->Take(c, run->Buffer.data(), h.blocksize);
  }
  run->Next = at + h.blocksize;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* user) {
  if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
    static_cast<TFlacRun*>(user)->Total = metadata->data.stream_info.total_samples;
}

void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* user) {
  static_cast<TFlacRun*>(user)->Damage(ErrorText(status));
}

struct TDecoderDeleter {
  void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};

}  // namespace

std::optional<TRecordingFault> DecodeFlac(const TFlacBytes& read, int rate, std::size_t channels,
                                          const TFlacSamples& take) {
  TFlacRun run(read, take, channels);
  run.MaxLost = MaxLostSeconds * static_cast<std::uint64_t>(rate);
  const auto seconds = [&](std::uint64_t n) { return static_cast<double>(n) / rate; };
  std::unique_ptr<FLAC__StreamDecoder, TDecoderDeleter> decoder(FLAC__stream_decoder_new());
  const bool ok = decoder &&
                  FLAC__stream_decoder_init_stream(decoder.get(), FlacRead, nullptr, nullptr, nullptr, nullptr,
                                                   WriteFrame, Metadata, Error,
                                                   &run) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
                  FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  if (decoder) FLAC__stream_decoder_finish(decoder.get());
  const bool ended = !ok || (run.Total > 0 && run.Next < run.Total);
  if (run.Places == 0 && !ended) return std::nullopt;
  TRecordingFault fault;
  if (ended) fault.LostFrom = seconds(run.Next);
  if (run.Total > 0) fault.Declared = seconds(run.Total);
  if (run.Places > 0) {
    fault.At = seconds(run.FirstErrorAt);
    fault.Reason = std::string("Die FLAC-Daten sind beschädigt (") + run.FirstError + ").";
    // The stretches lost before the end, each read as silence.
    fault.SilentPlaces = ended && run.LastErrorAt >= run.Next ? run.Places - 1 : run.Places;
    fault.SilentSeconds = seconds(run.Silent);
    if (fault.SilentPlaces == 0) fault.At = *fault.LostFrom;
  } else {
    fault.At = seconds(run.Next);
    fault.Reason = DataEndsEarlyText;
  }
  return fault;
}

}  // namespace bandlauf
