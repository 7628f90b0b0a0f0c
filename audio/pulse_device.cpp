// SPDX-License-Identifier: MIT
// The sound server backend: one playback stream on the default sink of a PulseAudio
// (or PipeWire) server, driven by libpulse's threaded main loop.
//
// Buffers are queued in the order written and fed to the stream as the server asks
// for data. The server itself holds a queue of a few seconds, so that a desktop that
// keeps this process from running for a while does not break the signal. A buffer
// counts as played once the server's read position has passed its last byte: a timer
// asks the server for fresh timing data around the moment the oldest buffer should end
// and sends WOM_DONE for every buffer behind the play position. Every notification is
// sent with the main loop's lock held, so they never overlap.
//
// Gaps: the server reports every underflow; one that is followed by more signal is a
// gap in what was heard. A server whose read position stands still while signal is
// queued has hung; the device then fails as if the connection had broken.

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "audio/async_player.h"
#include "audio/pulse_api.h"
#include "audio/pulse_connection.h"

namespace bandlauf {

namespace {


// Result codes of this device.
constexpr MMRESULT ErrNoServer = 1;
constexpr MMRESULT ErrStreamRefused = 2;
constexpr MMRESULT ErrConnectionLost = 3;
constexpr MMRESULT ErrAllocated = 4;
constexpr MMRESULT ErrBadHandle = 5;
constexpr MMRESULT ErrHung = 6;
constexpr MMRESULT ErrBadFormat = 32;  // as waveOut's WAVERR_BADFORMAT

// The stream's queue at the server: it is filled up to ServerQueueUsec whenever this
// much has been written, and asks for more in pieces of RequestUsec. The sink itself
// is asked for a latency of RequestUsec only, so a stop (which drops the stream and
// its queue) falls silent within that. Playback starts once PrebufUsec is queued; a
// shorter signal is followed by EndPaddingUsec of silence once its end is announced
// (PlayOut), which also lets a server play the last samples that it would otherwise
// keep back until a full period of its own is there.
constexpr pa_usec_t ServerQueueUsec = 2500 * PA_USEC_PER_MSEC;
constexpr pa_usec_t RequestUsec = 40 * PA_USEC_PER_MSEC;
constexpr pa_usec_t PrebufUsec = 500 * PA_USEC_PER_MSEC;
constexpr pa_usec_t EndPaddingUsec = PrebufUsec + 100 * PA_USEC_PER_MSEC;
constexpr pa_usec_t MinTimerUsec = 4 * PA_USEC_PER_MSEC;
constexpr pa_usec_t MaxTimerUsec = 200 * PA_USEC_PER_MSEC;
constexpr pa_usec_t TimerSlackUsec = 2 * PA_USEC_PER_MSEC;


class TPulseWaveOutDevice : public TWaveOutDevice {
public:
  ~TPulseWaveOutDevice() override { Teardown(); }

  std::uint32_t GetNumDevs() override { return 1; }

  MMRESULT GetDevCaps(std::uint32_t deviceId, WAVEOUTCAPS& caps) override {
    if (deviceId != WAVE_MAPPER && deviceId != 0) return ErrBadHandle;
    caps.dwFormats = 0xFFFFFFFFu;  // the server converts what the sink cannot take
    caps.szPname = "Soundserver (Standardausgabe)";
    return MMSYSERR_NOERROR;
  }

  MMRESULT Open(HWAVEOUT& handle, std::uint32_t, const WAVEFORMATEX& format, WaveOutProc callback,
                void* instance) override {
    if (FServer.IsOpen()) return ErrAllocated;
    if (format.wFormatTag != 1 || (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) ||
        format.nChannels < 1 || format.nChannels > PA_CHANNELS_MAX || format.nSamplesPerSec == 0 ||
        format.nSamplesPerSec > PA_RATE_MAX) {
      return SetText(ErrBadFormat, "Das Tonformat wird vom Soundserver nicht unterstützt");
    }
    // 8-bit samples go to the server as 16 bit: a server that fills an underrun of an
    // 8-bit stream with zero bytes (PipeWire) would play full negative level instead
    // of silence.
    FSampleFormat.format = PA_SAMPLE_S16LE;
    FWiden = format.wBitsPerSample == 8;
    FSampleFormat.rate = format.nSamplesPerSec;
    FSampleFormat.channels = static_cast<std::uint8_t>(format.nChannels);
    FCallback = callback;
    FInstance = instance;
    FFailure = MMSYSERR_NOERROR;
    FHeard = 0;
    FDropouts = {};
    FGap = TGap::gpNone;
    FWatch = {};

    // The stream's refusal has a code of its own; everything before it is no server.
    MMRESULT result = MMSYSERR_NOERROR;
    const std::string error = FServer.Open(
        "Bandlauf", [this](const std::string& text) { Fail(ErrConnectionLost, text); },
        [this, &result] {
          FServer.CreateTimer(&TPulseWaveOutDevice::TimerFired, this);
          result = StartStream(true);
          if (result == MMSYSERR_NOERROR) FHandle = ++FLastHandle;
          return result == MMSYSERR_NOERROR ? std::string() : GetErrorText(result);
        });
    if (!error.empty()) {
      Teardown();
      return result != MMSYSERR_NOERROR ? result : SetText(ErrNoServer, error);
    }
    handle = FHandle;
    FCallback(FHandle, WOM_OPEN, FInstance, 0, 0);
    return MMSYSERR_NOERROR;
  }

  MMRESULT PrepareHeader(HWAVEOUT, WAVEHDR&) override { return MMSYSERR_NOERROR; }
  MMRESULT UnprepareHeader(HWAVEOUT, WAVEHDR&) override { return MMSYSERR_NOERROR; }

  MMRESULT Write(HWAVEOUT handle, WAVEHDR& header) override {
    if (handle == 0 || handle != FHandle) return ErrBadHandle;
    FServer.Lock();
    const MMRESULT failure = FFailure;
    if (failure == MMSYSERR_NOERROR) {
      if (FQueue.empty()) FWatch.Progress(Pa().rtclock_now());  // nothing was queued to move
      FQueue.push_back({&header, 0, 0});
      FHandedBytes += header.dwBufferLength;
      ResumeWriting();
      ConfirmGap();  // signal follows the silence
      Fill();
      if (!FTimerArmed) ArmTimer(MinTimerUsec * 5);
    }
    FServer.Unlock();
    return failure;
  }

  MMRESULT GetState(HWAVEOUT handle) override {
    if (handle == 0 || handle != FHandle) return ErrBadHandle;
    return Locked([this] { return FFailure; });
  }

  MMRESULT Reset(HWAVEOUT handle) override {
    if (handle == 0 || handle != FHandle) return ErrBadHandle;
    FServer.Lock();
    ResumeWriting();
    ReturnAll();
    FHandedBytes = FSignalBytes;  // what is left is in the stream, if anything
    FHeard = 0;
    FDropouts = {};
    FGap = TGap::gpNone;
    // A fresh stream drops whatever the old one still held and starts a new timeline.
    if (FFailure == MMSYSERR_NOERROR && FStreamBytes > 0) {
      DropStream();
      StartStream(false);
    }
    FServer.Unlock();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Close(HWAVEOUT handle) override {
    if (handle == 0 || handle != FHandle) return ErrBadHandle;
    Teardown();
    FHandle = 0;
    FCallback(handle, WOM_CLOSE, FInstance, 0, 0);
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetPosition(HWAVEOUT handle, std::int64_t& bytes) override {
    if (handle == 0 || handle != FHandle) return ErrBadHandle;
    bytes = Locked([this] { return FHeard; });
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetDropouts(HWAVEOUT handle, TDropouts& dropouts) override {
    if (handle == 0 || handle != FHandle) return ErrBadHandle;
    dropouts = Locked([this] { return FDropouts; });
    return MMSYSERR_NOERROR;
  }

  MMRESULT PlayOut(HWAVEOUT handle) override {
    if (handle == 0 || handle != FHandle) return ErrBadHandle;
    FServer.Lock();
    const MMRESULT failure = FFailure;
    if (failure == MMSYSERR_NOERROR && !FQueue.empty()) {
      FPlayingOut = true;
      PadEnd();
    }
    FServer.Unlock();
    return failure;
  }

  std::string GetErrorText(MMRESULT code) override {
    std::lock_guard lock(FTextMutex);
    auto it = FTexts.find(code);
    if (it != FTexts.end()) return it->second;
    return "Fehler des Soundservers (" + std::to_string(code) + ")";
  }

private:
  struct TEntry {
    WAVEHDR* Header;
    std::uint32_t Written;  // bytes already in the stream
    std::int64_t End;       // stream position after its last byte, once fully written
  };

  MMRESULT SetText(MMRESULT code, const std::string& text) {
    std::lock_guard lock(FTextMutex);
    FTexts[code] = text;
    return code;
  }

  // --- with the main loop's lock held -------------------------------------------

  // Creates and connects the playback stream; with wait, until it is ready or refused.
  MMRESULT StartStream(bool wait) {
    FStream = Pa().stream_new(FServer.Context(), "Bandsignal", &FSampleFormat, nullptr);
    if (FStream == nullptr) {
      return SetText(ErrStreamRefused,
                     "Der Soundserver hat die Wiedergabe abgelehnt: " + FServer.Reason());
    }
    FStreamBytes = 0;
    FSignalBytes = 0;
    FHandedBytes = 0;
    FPadded = false;
    FLastReadIndex = -1;
    FUpdating = false;
    Pa().stream_set_state_callback(FStream, &TPulseWaveOutDevice::StreamState, this);
    Pa().stream_set_write_callback(FStream, &TPulseWaveOutDevice::StreamWrite, this);
    Pa().stream_set_underflow_callback(FStream, &TPulseWaveOutDevice::StreamUnderflow, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(Pa().usec_to_bytes(ServerQueueUsec, &FSampleFormat));
    attr.prebuf = static_cast<std::uint32_t>(Pa().usec_to_bytes(PrebufUsec, &FSampleFormat));
    attr.minreq = static_cast<std::uint32_t>(Pa().usec_to_bytes(RequestUsec, &FSampleFormat));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // Early requests: the sink's own latency is one request, not half the queue.
    if (Pa().stream_connect_playback(FStream, nullptr, &attr, PA_STREAM_EARLY_REQUESTS, nullptr, nullptr) < 0) {
      return SetText(ErrStreamRefused,
                     "Der Soundserver hat die Wiedergabe abgelehnt: " + FServer.Reason());
    }
    if (!wait) return MMSYSERR_NOERROR;
    for (;;) {
      const pa_stream_state_t state = Pa().stream_get_state(FStream);
      if (state == PA_STREAM_READY) return MMSYSERR_NOERROR;
      if (!PA_STREAM_IS_GOOD(state)) {
        return SetText(ErrStreamRefused,
                       "Der Soundserver hat die Wiedergabe abgelehnt: " + FServer.Reason());
      }
      FServer.Wait();
    }
  }

  // What read returns, read under the main loop's lock (the loop's thread writes it).
  template <class F>
  std::invoke_result_t<F> Locked(F read) {
    FServer.Lock();
    auto value = read();
    FServer.Unlock();
    return value;
  }

  void DropStream() {
    if (FStream == nullptr) return;
    ResumeWriting();
    Pa().stream_set_state_callback(FStream, nullptr, nullptr);
    Pa().stream_set_write_callback(FStream, nullptr, nullptr);
    Pa().stream_set_underflow_callback(FStream, nullptr, nullptr);
    Pa().stream_disconnect(FStream);
    Pa().stream_unref(FStream);
    FStream = nullptr;
    FStreamBytes = 0;
    FSignalBytes = 0;
  }

  // Feeds queued data as far as the stream takes it.
  void Fill() {
    if (FStream == nullptr || Pa().stream_get_state(FStream) != PA_STREAM_READY) return;
    std::size_t writable = ToInput(static_cast<std::int64_t>(Pa().stream_writable_size(FStream)));
    while (writable > 0 && FFirstUnwritten < FQueue.size()) {
      TEntry& entry = FQueue[FFirstUnwritten];
      const std::uint32_t length = entry.Header->dwBufferLength;
      const std::size_t n = std::min<std::size_t>(length - entry.Written, writable);
      if (n > 0 && !WriteStream(entry.Header->lpData + entry.Written, n)) {
        return;  // the stream is failing; its state callback ends the playback
      }
      entry.Written += static_cast<std::uint32_t>(n);
      FSignalBytes += static_cast<std::int64_t>(n);
      writable -= n;
      if (entry.Written == length) {
        entry.End = FStreamBytes;
        ++FFirstUnwritten;
      }
    }
    PadEnd();
  }

  // Writes n bytes of the player's format (data null: silence) into the stream.
  bool WriteStream(const std::uint8_t* data, std::size_t n) {
    int result;
    if (FWiden) {
      FWide.resize(std::max(FWide.size(), n));  // grows to the largest request once
      for (std::size_t i = 0; i < n; ++i)
        FWide[i] = data != nullptr ? static_cast<std::int16_t>((data[i] - 0x80) * 256) : std::int16_t{0};
      result = Pa().stream_write(FStream, FWide.data(), 2 * n, nullptr, 0, PA_SEEK_RELATIVE);
    } else if (data != nullptr) {
      result = Pa().stream_write(FStream, data, n, nullptr, 0, PA_SEEK_RELATIVE);
    } else {
      FWide.assign(std::max(FWide.size(), n / 2 + 1), 0);
      result = Pa().stream_write(FStream, FWide.data(), n, nullptr, 0, PA_SEEK_RELATIVE);
    }
    if (result < 0) return false;
    FStreamBytes += static_cast<std::int64_t>(n);
    return true;
  }

  // Once PlayOut has announced the end and everything is in the stream, silence
  // follows it: a server that holds back the start until PrebufUsec is queued, or the
  // end of the data until a full period of its own is there (PipeWire), then plays
  // the signal to its last sample. (Draining the stream instead broke the signal on
  // PipeWire.)
  void PadEnd() {
    if (!FPlayingOut || FPadded || FStream == nullptr || Pa().stream_get_state(FStream) != PA_STREAM_READY ||
        FFirstUnwritten < FQueue.size()) {
      return;
    }
    FPadded = WriteStream(nullptr, static_cast<std::size_t>(ToInput(
                                       static_cast<std::int64_t>(Pa().usec_to_bytes(EndPaddingUsec, &FSampleFormat)))));
  }

  void ResumeWriting() { FPlayingOut = false; }

  // Bytes of the stream in bytes of the player's format.
  std::int64_t ToInput(std::int64_t streamBytes) const { return FWiden ? streamBytes / 2 : streamBytes; }

  // The stream ran dry at byte `at`. A gap only if signal follows: at once when more
  // has been handed over, otherwise with the next Write. The silence after the end of
  // the signal (and of the padding) is none.
  void NoteGap(std::int64_t at) {
    // Before the first byte was heard nothing broke off.
    if (FGap != TGap::gpNone || at <= 0) return;
    FGap = TGap::gpOpen;
    FGapAt = at;
    if (at < FHandedBytes) ConfirmGap();
  }

  void ConfirmGap() {
    if (FGap != TGap::gpOpen) return;
    if (FDropouts.Count++ == 0) FDropouts.FirstAt = FGapAt;
    FGap = TGap::gpCounted;
  }

  void Done(WAVEHDR* header) {
    FCallback(FHandle, WOM_DONE, FInstance, reinterpret_cast<std::uintptr_t>(header), 0);
  }

  // Returns every queued buffer, played or not.
  void ReturnAll() {
    while (!FQueue.empty()) {
      WAVEHDR* header = FQueue.front().Header;
      FQueue.pop_front();
      Done(header);
    }
    FFirstUnwritten = 0;
    ArmTimer(PA_USEC_INVALID);
  }

  void ArmTimer(pa_usec_t delay) {
    if (!FServer.HasTimer()) return;
    FTimerArmed = delay != PA_USEC_INVALID;
    FServer.SetTimer(FTimerArmed ? Pa().rtclock_now() + delay : PA_USEC_INVALID);
  }

  // The server went away or dropped the stream: everything comes back, and every
  // later write is refused with the reason.
  void Fail(MMRESULT code, const std::string& text) {
    if (FFailure != MMSYSERR_NOERROR) return;
    SetText(code, text);
    FFailure = code;
    ReturnAll();
  }

  // Fresh timing data: the buffers behind the play position are done.
  void Update() {
    const pa_timing_info* info = FStream != nullptr ? Pa().stream_get_timing_info(FStream) : nullptr;
    if (info == nullptr) {
      ArmTimer(MaxTimerUsec);
      return;
    }
    if (info->read_index != FLastReadIndex) {
      FLastReadIndex = info->read_index;
      FWatch.Progress(Pa().rtclock_now());
    }
    // Of the data the sink has taken, the part still in the sink's own buffer is not
    // yet heard; after an underrun the sink's buffer fills up with silence behind it.
    const std::int64_t sinkBytes = ToInput(static_cast<std::int64_t>(Pa().usec_to_bytes(info->sink_usec, &FSampleFormat)));
    std::int64_t ahead = sinkBytes;
    if (!info->playing)
      ahead = std::max<std::int64_t>(0, sinkBytes - std::max<std::int64_t>(0, ToInput(info->since_underrun)));
    // What was written and not yet heard is never counted as heard.
    const std::int64_t played = std::min<std::int64_t>(ToInput(info->read_index) - ahead, FStreamBytes);
    FHeard = std::max(FHeard, std::min(played, FSignalBytes));
    if (FGap != TGap::gpNone && played > FGapAt) FGap = TGap::gpNone;  // playing again
    // Everything written has been heard and the sink plays silence.
    if (FStreamBytes > 0 && played >= FStreamBytes && !info->playing) NoteGap(FStreamBytes);
    while (FFirstUnwritten > 0 && FQueue.front().End <= played) {
      WAVEHDR* header = FQueue.front().Header;
      FQueue.pop_front();
      --FFirstUnwritten;
      Done(header);
    }
    if (FQueue.empty()) {
      ArmTimer(PA_USEC_INVALID);
      return;
    }
    pa_usec_t delay = MaxTimerUsec;
    if (FFirstUnwritten > 0) {
      delay = Pa().bytes_to_usec(static_cast<std::uint64_t>((FQueue.front().End - played) * (FWiden ? 2 : 1)),
                               &FSampleFormat) +
              TimerSlackUsec;
    }
    ArmTimer(std::clamp(delay, MinTimerUsec, MaxTimerUsec));
  }

  void Teardown() {
    FServer.Close([this] {
      ReturnAll();
      DropStream();
      FTimerArmed = false;
    });
  }

  // --- callbacks on the main loop's thread ----------------------------------------

  static void StreamState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<TPulseWaveOutDevice*>(userdata);
    if (stream != self->FStream) return;
    const pa_stream_state_t state = Pa().stream_get_state(stream);
    if (state == PA_STREAM_READY) {
      self->Fill();
    } else if (self->FHandle != 0 && !PA_STREAM_IS_GOOD(state)) {
      self->Fail(ErrConnectionLost, "Die Wiedergabe auf dem Soundserver ist abgebrochen: " + self->FServer.Reason());
    }
    self->FServer.Signal();
  }

  static void StreamWrite(pa_stream*, std::size_t, void* userdata) {
    static_cast<TPulseWaveOutDevice*>(userdata)->Fill();
  }

  static void StreamUnderflow(pa_stream* stream, void* userdata) {
    auto* self = static_cast<TPulseWaveOutDevice*>(userdata);
    if (stream != self->FStream) return;
    // Where the server ran out, if it says; never beyond what was written.
    const std::int64_t index = Pa().stream_get_underflow_index(stream);
    self->NoteGap(index >= 0 ? std::min(self->ToInput(index), self->FStreamBytes) : self->FStreamBytes);
  }

  static void TimerFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* self = static_cast<TPulseWaveOutDevice*>(userdata);
    self->FTimerArmed = false;
    // Signal is queued and the server's read position has not moved (the server does
    // not answer, or answers with a frozen position).
    const bool owing = !self->FQueue.empty() && self->FFailure == MMSYSERR_NOERROR;
    if (self->FWatch.Hung(Pa().rtclock_now(), owing)) {
      self->Fail(ErrHung, HungMessage);
      return;
    }
    if (self->FStream == nullptr || Pa().stream_get_state(self->FStream) != PA_STREAM_READY) {
      if (!self->FQueue.empty()) self->ArmTimer(MaxTimerUsec / 4);
      return;
    }
    // One request at a time; the timer keeps watching while it is unanswered.
    if (!self->FUpdating) {
      pa_operation* op = Pa().stream_update_timing_info(self->FStream, &TPulseWaveOutDevice::TimingUpdated, self);
      if (op != nullptr) {
        self->FUpdating = true;
        Pa().operation_unref(op);
      }
    }
    if (!self->FQueue.empty()) self->ArmTimer(MaxTimerUsec);
  }

  static void TimingUpdated(pa_stream* stream, int success, void* userdata) {
    auto* self = static_cast<TPulseWaveOutDevice*>(userdata);
    if (stream != self->FStream) return;
    self->FUpdating = false;
    if (!success) {
      self->ArmTimer(MaxTimerUsec / 4);
      return;
    }
    self->Update();
  }

  TPulseConnection FServer;
  pa_stream* FStream = nullptr;
  bool FTimerArmed = false;
  pa_sample_spec FSampleFormat{};
  std::deque<TEntry> FQueue;        // buffers in the order written, oldest first
  std::size_t FFirstUnwritten = 0;  // entries before it are wholly in the stream
  std::int64_t FStreamBytes = 0;    // bytes written into the current stream (player's format)
  MMRESULT FFailure = MMSYSERR_NOERROR;
  std::int64_t FHeard = 0;          // bytes of the stream heard so far
  bool FPlayingOut = false;         // PlayOut: the end of the data has been announced
  bool FPadded = false;             // the silence after the end is in the stream
  std::int64_t FSignalBytes = 0;    // of FStreamBytes, the bytes of queued buffers
  std::int64_t FHandedBytes = 0;    // bytes of all buffers handed over for this stream
  bool FWiden = false;              // 8-bit samples are sent as 16 bit
  std::vector<std::int16_t> FWide;  // the widened samples of one write
  bool FUpdating = false;           // a timing request is unanswered
  std::int64_t FLastReadIndex = -1; // the server's read position as last reported
  THangWatch FWatch;                // when it last moved
  // The gap being heard: none, open (the stream ran dry; a gap if signal follows) or
  // counted.
  enum class TGap { gpNone, gpOpen, gpCounted } FGap = TGap::gpNone;
  std::int64_t FGapAt = 0;
  TDropouts FDropouts;

  WaveOutProc FCallback = nullptr;
  void* FInstance = nullptr;
  HWAVEOUT FHandle = 0;
  HWAVEOUT FLastHandle = 0;

  std::mutex FTextMutex;
  std::map<MMRESULT, std::string> FTexts;
};

}  // namespace

std::shared_ptr<TWaveOutDevice> CreatePulseDevice() { return std::make_shared<TPulseWaveOutDevice>(); }

}  // namespace bandlauf
