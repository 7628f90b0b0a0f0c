// The sound server backend: one playback stream on the default sink of a PulseAudio
// (or PipeWire) server, driven by libpulse's threaded main loop.
//
// Buffers are queued in the order written and fed to the stream as the server asks
// for data. A buffer counts as played once the stream's clock has passed its last
// byte: a timer asks the server for fresh timing data around the moment the oldest
// buffer should end and sends WOM_DONE for every buffer behind the play position.
// Every notification is sent with the main loop's lock held, so they never overlap.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "audio/async_player.h"

namespace {

// Result codes of this device.
constexpr MMRESULT ErrNoServer = 1;
constexpr MMRESULT ErrStreamRefused = 2;
constexpr MMRESULT ErrConnectionLost = 3;
constexpr MMRESULT ErrAllocated = 4;
constexpr MMRESULT ErrBadHandle = 5;
constexpr MMRESULT ErrBadFormat = 32;  // as waveOut's WAVERR_BADFORMAT

// Target latency of the stream: how much audio sits in the server beyond our reach,
// and so how long a stop takes to fall silent.
constexpr pa_usec_t TargetLatencyUsec = 40 * PA_USEC_PER_MSEC;
constexpr pa_usec_t MinTimerUsec = 4 * PA_USEC_PER_MSEC;
constexpr pa_usec_t MaxTimerUsec = 200 * PA_USEC_PER_MSEC;
constexpr pa_usec_t TimerSlackUsec = 2 * PA_USEC_PER_MSEC;

std::string Reason(int error) {
  switch (error) {
    case PA_ERR_ACCESS: return "Zugriff verweigert";
    case PA_ERR_CONNECTIONREFUSED: return "Verbindung abgelehnt";
    case PA_ERR_CONNECTIONTERMINATED: return "Verbindung beendet";
    case PA_ERR_INVALIDSERVER: return "ungültige Serveradresse";
    case PA_ERR_TIMEOUT: return "Zeitüberschreitung";
    case PA_ERR_KILLED: return "vom Server beendet";
    case PA_ERR_NOENTITY: return "kein solches Gerät";
    case PA_ERR_NOTSUPPORTED: return "nicht unterstützt";
    case PA_ERR_PROTOCOL: return "Protokollfehler";
    case PA_ERR_BUSY: return "Gerät belegt";
    default: return pa_strerror(error);
  }
}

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
    if (FLoop != nullptr) return ErrAllocated;
    if (format.wFormatTag != 1 || (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) ||
        format.nChannels < 1 || format.nChannels > PA_CHANNELS_MAX || format.nSamplesPerSec == 0 ||
        format.nSamplesPerSec > PA_RATE_MAX) {
      return SetText(ErrBadFormat, "Das Tonformat wird vom Soundserver nicht unterstützt");
    }
    FSampleFormat.format = format.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    FSampleFormat.rate = format.nSamplesPerSec;
    FSampleFormat.channels = static_cast<std::uint8_t>(format.nChannels);
    FCallback = callback;
    FInstance = instance;
    FFailure = MMSYSERR_NOERROR;

    FLoop = pa_threaded_mainloop_new();
    if (FLoop == nullptr || pa_threaded_mainloop_start(FLoop) < 0) {
      Teardown();
      return SetText(ErrNoServer, "Der Soundserver-Anschluss konnte nicht gestartet werden");
    }
    pa_threaded_mainloop_lock(FLoop);
    MMRESULT result = Connect();
    if (result == MMSYSERR_NOERROR) result = StartStream(true);
    if (result == MMSYSERR_NOERROR) FHandle = ++FLastHandle;
    pa_threaded_mainloop_unlock(FLoop);
    if (result != MMSYSERR_NOERROR) {
      Teardown();
      return result;
    }
    handle = FHandle;
    FCallback(FHandle, WOM_OPEN, FInstance, 0, 0);
    return MMSYSERR_NOERROR;
  }

  MMRESULT PrepareHeader(HWAVEOUT, WAVEHDR&) override { return MMSYSERR_NOERROR; }
  MMRESULT UnprepareHeader(HWAVEOUT, WAVEHDR&) override { return MMSYSERR_NOERROR; }

  MMRESULT Write(HWAVEOUT handle, WAVEHDR& header) override {
    if (handle == 0 || handle != FHandle) return ErrBadHandle;
    pa_threaded_mainloop_lock(FLoop);
    const MMRESULT failure = FFailure;
    if (failure == MMSYSERR_NOERROR) {
      FQueue.push_back({&header, 0, 0});
      Fill();
      if (!FTimerArmed) ArmTimer(MinTimerUsec * 5);
    }
    pa_threaded_mainloop_unlock(FLoop);
    return failure;
  }

  MMRESULT GetState(HWAVEOUT handle) override {
    if (handle == 0 || handle != FHandle) return ErrBadHandle;
    pa_threaded_mainloop_lock(FLoop);
    const MMRESULT failure = FFailure;
    pa_threaded_mainloop_unlock(FLoop);
    return failure;
  }

  MMRESULT Reset(HWAVEOUT handle) override {
    if (handle == 0 || handle != FHandle) return ErrBadHandle;
    pa_threaded_mainloop_lock(FLoop);
    ReturnAll();
    // A fresh stream drops whatever the old one still held and starts a new timeline.
    if (FFailure == MMSYSERR_NOERROR && FStreamBytes > 0) {
      DropStream();
      StartStream(false);
    }
    pa_threaded_mainloop_unlock(FLoop);
    return MMSYSERR_NOERROR;
  }

  MMRESULT Close(HWAVEOUT handle) override {
    if (handle == 0 || handle != FHandle) return ErrBadHandle;
    Teardown();
    FHandle = 0;
    FCallback(handle, WOM_CLOSE, FInstance, 0, 0);
    return MMSYSERR_NOERROR;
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

  MMRESULT Connect() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(FLoop);
    FContext = pa_context_new(api, "Bandlauf");
    pa_context_set_state_callback(FContext, &TPulseWaveOutDevice::ContextState, this);
    if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return SetText(ErrNoServer, "Kein Soundserver erreichbar: " + Reason(pa_context_errno(FContext)));
    }
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(FContext);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        return SetText(ErrNoServer, "Kein Soundserver erreichbar: " + Reason(pa_context_errno(FContext)));
      }
      pa_threaded_mainloop_wait(FLoop);
    }
    FConnected = true;
    FTimer = pa_context_rttime_new(FContext, PA_USEC_INVALID, &TPulseWaveOutDevice::TimerFired, this);
    return MMSYSERR_NOERROR;
  }

  // Creates and connects the playback stream; with wait, until it is ready or refused.
  MMRESULT StartStream(bool wait) {
    FStream = pa_stream_new(FContext, "Bandsignal", &FSampleFormat, nullptr);
    if (FStream == nullptr) {
      return SetText(ErrStreamRefused,
                     "Der Soundserver hat die Wiedergabe abgelehnt: " + Reason(pa_context_errno(FContext)));
    }
    FStreamBytes = 0;
    pa_stream_set_state_callback(FStream, &TPulseWaveOutDevice::StreamState, this);
    pa_stream_set_write_callback(FStream, &TPulseWaveOutDevice::StreamWrite, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(TargetLatencyUsec, &FSampleFormat));
    attr.prebuf = static_cast<std::uint32_t>(pa_frame_size(&FSampleFormat));  // start with the first byte
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(FStream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
      return SetText(ErrStreamRefused,
                     "Der Soundserver hat die Wiedergabe abgelehnt: " + Reason(pa_context_errno(FContext)));
    }
    if (!wait) return MMSYSERR_NOERROR;
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(FStream);
      if (state == PA_STREAM_READY) return MMSYSERR_NOERROR;
      if (!PA_STREAM_IS_GOOD(state)) {
        return SetText(ErrStreamRefused,
                       "Der Soundserver hat die Wiedergabe abgelehnt: " + Reason(pa_context_errno(FContext)));
      }
      pa_threaded_mainloop_wait(FLoop);
    }
  }

  void DropStream() {
    if (FStream == nullptr) return;
    pa_stream_set_state_callback(FStream, nullptr, nullptr);
    pa_stream_set_write_callback(FStream, nullptr, nullptr);
    pa_stream_disconnect(FStream);
    pa_stream_unref(FStream);
    FStream = nullptr;
    FStreamBytes = 0;
  }

  // Feeds queued data as far as the stream takes it.
  void Fill() {
    if (FStream == nullptr || pa_stream_get_state(FStream) != PA_STREAM_READY) return;
    std::size_t writable = pa_stream_writable_size(FStream);
    while (writable > 0 && FFirstUnwritten < FQueue.size()) {
      TEntry& entry = FQueue[FFirstUnwritten];
      const std::uint32_t length = entry.Header->dwBufferLength;
      const std::size_t n = std::min<std::size_t>(length - entry.Written, writable);
      if (n > 0 &&
          pa_stream_write(FStream, entry.Header->lpData + entry.Written, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        return;  // the stream is failing; its state callback ends the playback
      }
      entry.Written += static_cast<std::uint32_t>(n);
      FStreamBytes += static_cast<std::int64_t>(n);
      writable -= n;
      if (entry.Written == length) {
        entry.End = FStreamBytes;
        ++FFirstUnwritten;
      }
    }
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
    if (FTimer == nullptr) return;
    FTimerArmed = delay != PA_USEC_INVALID;
    pa_context_rttime_restart(FContext, FTimer, FTimerArmed ? pa_rtclock_now() + delay : PA_USEC_INVALID);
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
    const pa_timing_info* info = FStream != nullptr ? pa_stream_get_timing_info(FStream) : nullptr;
    if (info == nullptr) {
      ArmTimer(MaxTimerUsec);
      return;
    }
    // Of the data the sink has taken, the part still in the sink's own buffer is not
    // yet heard; after an underrun the sink's buffer fills up with silence behind it.
    const std::int64_t sinkBytes = static_cast<std::int64_t>(pa_usec_to_bytes(info->sink_usec, &FSampleFormat));
    std::int64_t ahead = sinkBytes;
    if (!info->playing) ahead = std::max<std::int64_t>(0, sinkBytes - std::max<std::int64_t>(0, info->since_underrun));
    const std::int64_t played = info->read_index - ahead;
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
      delay = pa_bytes_to_usec(static_cast<std::uint64_t>(FQueue.front().End - played), &FSampleFormat) + TimerSlackUsec;
    }
    ArmTimer(std::clamp(delay, MinTimerUsec, MaxTimerUsec));
  }

  void Teardown() {
    if (FLoop == nullptr) return;
    pa_threaded_mainloop_lock(FLoop);
    ReturnAll();
    DropStream();
    if (FTimer != nullptr) {
      pa_threaded_mainloop_get_api(FLoop)->time_free(FTimer);
      FTimer = nullptr;
    }
    FTimerArmed = false;
    if (FContext != nullptr) {
      pa_context_set_state_callback(FContext, nullptr, nullptr);
      pa_context_disconnect(FContext);
      pa_context_unref(FContext);
      FContext = nullptr;
    }
    FConnected = false;
    pa_threaded_mainloop_unlock(FLoop);
    pa_threaded_mainloop_stop(FLoop);
    pa_threaded_mainloop_free(FLoop);
    FLoop = nullptr;
  }

  // --- callbacks on the main loop's thread ----------------------------------------

  static void ContextState(pa_context* context, void* userdata) {
    auto* self = static_cast<TPulseWaveOutDevice*>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (self->FConnected && !PA_CONTEXT_IS_GOOD(state)) {
      self->Fail(ErrConnectionLost,
                 "Die Verbindung zum Soundserver ist abgebrochen: " + Reason(pa_context_errno(context)));
    }
    pa_threaded_mainloop_signal(self->FLoop, 0);
  }

  static void StreamState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<TPulseWaveOutDevice*>(userdata);
    if (stream != self->FStream) return;
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
      self->Fill();
    } else if (self->FConnected && !PA_STREAM_IS_GOOD(state) && self->FHandle != 0) {
      self->Fail(ErrConnectionLost, "Die Wiedergabe auf dem Soundserver ist abgebrochen: " +
                                        Reason(pa_context_errno(self->FContext)));
    }
    pa_threaded_mainloop_signal(self->FLoop, 0);
  }

  static void StreamWrite(pa_stream*, std::size_t, void* userdata) {
    static_cast<TPulseWaveOutDevice*>(userdata)->Fill();
  }

  static void TimerFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* self = static_cast<TPulseWaveOutDevice*>(userdata);
    self->FTimerArmed = false;
    if (self->FStream == nullptr || pa_stream_get_state(self->FStream) != PA_STREAM_READY) {
      if (!self->FQueue.empty()) self->ArmTimer(MaxTimerUsec / 4);
      return;
    }
    pa_operation* op = pa_stream_update_timing_info(self->FStream, &TPulseWaveOutDevice::TimingUpdated, self);
    if (op != nullptr) pa_operation_unref(op);
  }

  static void TimingUpdated(pa_stream* stream, int success, void* userdata) {
    auto* self = static_cast<TPulseWaveOutDevice*>(userdata);
    if (stream != self->FStream) return;
    if (!success) {
      self->ArmTimer(MaxTimerUsec / 4);
      return;
    }
    self->Update();
  }

  pa_threaded_mainloop* FLoop = nullptr;
  pa_context* FContext = nullptr;
  pa_stream* FStream = nullptr;
  pa_time_event* FTimer = nullptr;
  bool FTimerArmed = false;
  bool FConnected = false;
  pa_sample_spec FSampleFormat{};
  std::deque<TEntry> FQueue;        // buffers in the order written, oldest first
  std::size_t FFirstUnwritten = 0;  // entries before it are wholly in the stream
  std::int64_t FStreamBytes = 0;    // bytes written into the current stream
  MMRESULT FFailure = MMSYSERR_NOERROR;

  WaveOutProc FCallback = nullptr;
  void* FInstance = nullptr;
  HWAVEOUT FHandle = 0;
  HWAVEOUT FLastHandle = 0;

  std::mutex FTextMutex;
  std::map<MMRESULT, std::string> FTexts;
};

}  // namespace

std::shared_ptr<TWaveOutDevice> CreatePulseDevice() { return std::make_shared<TPulseWaveOutDevice>(); }
