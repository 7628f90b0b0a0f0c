// SPDX-License-Identifier: MIT
// The recording stream on the sound server, driven by libpulse's threaded main loop.
//
// The server hands over what the source recorded in fragments; each goes into a queue
// at once, so that the main loop's thread never waits for the caller. A server whose
// source stops delivering (the server hangs: stopped, or answering with nothing) is
// noticed by a watchdog timer; a connection or stream that breaks by its state.
#include "audio/capture.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "audio/pulse_api.h"
#include "common/errors.h"

namespace bandlauf {

namespace {

// The server is asked to hand over what was recorded about this often.
constexpr pa_usec_t FragmentUsec = 50 * PA_USEC_PER_MSEC;
// No samples for this long while recording: the server hangs.
constexpr pa_usec_t HungUsec = 5 * PA_USEC_PER_SEC;
// How often the watchdog looks.
constexpr pa_usec_t WatchUsec = 250 * PA_USEC_PER_MSEC;
// Watchdog passes further apart than this: this process itself was held (stopped,
// starved), so the server's silence meanwhile says nothing.
constexpr pa_usec_t HeldUsec = 1 * PA_USEC_PER_SEC;

}  // namespace

struct TCapture::TState {
  std::string Source;
  std::uint32_t Rate = 0;
  pa_sample_spec Spec{};

  pa_threaded_mainloop* Loop = nullptr;
  pa_context* Context = nullptr;
  pa_stream* Stream = nullptr;
  pa_time_event* Timer = nullptr;
  bool Connected = false;  // the context was ready: a later failure breaks the recording
  bool Recording = false;  // the stream was ready

  // Of the main loop's thread.
  pa_usec_t LastData = 0;   // when samples last arrived
  pa_usec_t LastCheck = 0;  // the last watchdog pass
  // The answer to a question about sources.
  bool Answered = false;
  bool Found = false;
  std::vector<std::string> Names;

  // Shared with the caller's thread.
  mutable std::mutex Mutex;
  std::condition_variable Arrived;
  std::vector<float> Queue;
  std::string Failure;
  std::int64_t Lost = 0;
  bool Stopped = false;

  // --- with the main loop's lock held -------------------------------------------

  std::string Connect() {
    Context = Pa().context_new(Pa().threaded_mainloop_get_api(Loop), "Bandlauf");
    Pa().context_set_state_callback(Context, &TState::ContextState, this);
    if (Pa().context_connect(Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return "Kein Soundserver erreichbar: " + PulseReason(Pa().context_errno(Context));
    for (;;) {
      const pa_context_state_t state = Pa().context_get_state(Context);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) return "Kein Soundserver erreichbar: " + PulseReason(Pa().context_errno(Context));
      Pa().threaded_mainloop_wait(Loop);
    }
    Connected = true;
    return {};
  }

  // Runs the operation op started and waits for its answer; false when the connection broke.
  bool Await(pa_operation* op) {
    if (op == nullptr) return false;
    while (!Answered && PA_CONTEXT_IS_GOOD(Pa().context_get_state(Context))) Pa().threaded_mainloop_wait(Loop);
    Pa().operation_unref(op);
    return Answered;
  }

  // Empty when the server has a source of that name; otherwise the message, which
  // lists the sources there are.
  std::string CheckSource(const std::string& name) {
    Answered = false;
    Found = false;
    if (!Await(Pa().context_get_source_info_by_name(Context, name.c_str(), &TState::SourceInfo, this)))
      return "Die Verbindung zum Soundserver ist abgebrochen: " + PulseReason(Pa().context_errno(Context));
    if (Found) return {};
    Answered = false;
    Names.clear();
    Await(Pa().context_get_source_info_list(Context, &TState::SourceInfo, this));
    std::string there;
    for (const std::string& n : Names) there += (there.empty() ? "" : ", ") + n;
    return FormatMessage("Die Tonquelle \"%s\" gibt es auf dem Soundserver nicht. Vorhanden: %s",
                         {name, there.empty() ? "keine" : there});
  }

  std::string StartStream() {
    Stream = Pa().stream_new(Context, "Bandaufnahme", &Spec, nullptr);
    if (Stream == nullptr) return "Der Soundserver hat die Aufnahme abgelehnt: " + PulseReason(Pa().context_errno(Context));
    Pa().stream_set_state_callback(Stream, &TState::StreamState, this);
    Pa().stream_set_read_callback(Stream, &TState::StreamRead, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(Pa().usec_to_bytes(FragmentUsec, &Spec));
    if (Pa().stream_connect_record(Stream, Source.empty() ? nullptr : Source.c_str(), &attr,
                                   PA_STREAM_ADJUST_LATENCY) < 0)
      return "Der Soundserver hat die Aufnahme abgelehnt: " + PulseReason(Pa().context_errno(Context));
    for (;;) {
      const pa_stream_state_t state = Pa().stream_get_state(Stream);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state))
        return "Der Soundserver hat die Aufnahme abgelehnt: " + PulseReason(Pa().context_errno(Context));
      Pa().threaded_mainloop_wait(Loop);
    }
    if (const char* device = Pa().stream_get_device_name(Stream)) Source = device;
    Recording = true;
    LastData = LastCheck = Pa().rtclock_now();
    Timer = Pa().context_rttime_new(Context, LastData + WatchUsec, &TState::TimerFired, this);
    return {};
  }

  void Fail(const std::string& text) {
    {
      std::lock_guard lock(Mutex);
      if (!Failure.empty()) return;
      Failure = text;
    }
    Arrived.notify_all();
  }

  void Append(const void* data, std::size_t bytes) {
    const std::size_t n = bytes / sizeof(float);
    {
      std::lock_guard lock(Mutex);
      const std::size_t room = std::size_t{Rate} * MaxQueuedSeconds - std::min(Queue.size(), std::size_t{Rate} * MaxQueuedSeconds);
      const std::size_t take = std::min(n, room);
      const std::size_t at = Queue.size();
      Queue.resize(at + take);
      if (data != nullptr) {
        std::memcpy(Queue.data() + at, data, take * sizeof(float));
      }  // a hole in what the server recorded: silence keeps the time
      Lost += static_cast<std::int64_t>(n - take);
    }
    Arrived.notify_one();
  }

  // --- callbacks on the main loop's thread ----------------------------------------

  static void ContextState(pa_context* context, void* userdata) {
    auto* self = static_cast<TState*>(userdata);
    if (self->Connected && !PA_CONTEXT_IS_GOOD(Pa().context_get_state(context)))
      self->Fail("Die Verbindung zum Soundserver ist abgebrochen: " + PulseReason(Pa().context_errno(context)));
    Pa().threaded_mainloop_signal(self->Loop, 0);
  }

  static void StreamState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<TState*>(userdata);
    if (self->Recording && !PA_STREAM_IS_GOOD(Pa().stream_get_state(stream)))
      self->Fail("Die Aufnahme auf dem Soundserver ist abgebrochen: " + PulseReason(Pa().context_errno(self->Context)));
    Pa().threaded_mainloop_signal(self->Loop, 0);
  }

  static void StreamRead(pa_stream* stream, std::size_t, void* userdata) {
    auto* self = static_cast<TState*>(userdata);
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (Pa().stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
      self->Append(data, bytes);
      Pa().stream_drop(stream);
    }
    self->LastData = Pa().rtclock_now();
  }

  static void SourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* self = static_cast<TState*>(userdata);
    if (eol != 0) {
      self->Answered = true;
      Pa().threaded_mainloop_signal(self->Loop, 0);
      return;
    }
    self->Found = true;
    if (info != nullptr && info->name != nullptr) self->Names.emplace_back(info->name);
  }

  // No samples for HungUsec while recording: the server hangs. Time in which this
  // process was not running itself does not count.
  static void TimerFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* self = static_cast<TState*>(userdata);
    const pa_usec_t now = Pa().rtclock_now();
    if (now - self->LastCheck > HeldUsec) self->LastData = now;
    self->LastCheck = now;
    if (now - self->LastData >= HungUsec) {
      self->Fail("Der Soundserver antwortet nicht mehr.");
      return;
    }
    Pa().context_rttime_restart(self->Context, self->Timer, now + WatchUsec);
  }

  void Teardown() {
    if (Loop == nullptr) return;
    Pa().threaded_mainloop_lock(Loop);
    Recording = false;
    if (Stream != nullptr) {
      Pa().stream_set_state_callback(Stream, nullptr, nullptr);
      Pa().stream_set_read_callback(Stream, nullptr, nullptr);
      Pa().stream_disconnect(Stream);
      Pa().stream_unref(Stream);
      Stream = nullptr;
    }
    if (Timer != nullptr) {
      Pa().threaded_mainloop_get_api(Loop)->time_free(Timer);
      Timer = nullptr;
    }
    if (Context != nullptr) {
      Pa().context_set_state_callback(Context, nullptr, nullptr);
      Pa().context_disconnect(Context);
      Pa().context_unref(Context);
      Context = nullptr;
    }
    Connected = false;
    Pa().threaded_mainloop_unlock(Loop);
    Pa().threaded_mainloop_stop(Loop);
    Pa().threaded_mainloop_free(Loop);
    Loop = nullptr;
  }
};

TCapture::TCapture(const std::string& source, std::uint32_t rate) : FState(std::make_unique<TState>()) {
  TState& s = *FState;
  s.Source = source;
  s.Rate = rate;
  s.Spec.format = PA_SAMPLE_FLOAT32NE;
  s.Spec.rate = rate;
  s.Spec.channels = 1;
  if (!Pa().Loaded) throw Exception("Der Soundserver-Anschluss konnte nicht gestartet werden (libpulse.so.0 fehlt)");
  s.Loop = Pa().threaded_mainloop_new();
  if (s.Loop == nullptr || Pa().threaded_mainloop_start(s.Loop) < 0) {
    s.Teardown();
    throw Exception("Der Soundserver-Anschluss konnte nicht gestartet werden");
  }
  Pa().threaded_mainloop_lock(s.Loop);
  std::string error = s.Connect();
  if (error.empty() && !source.empty()) error = s.CheckSource(source);
  if (error.empty()) error = s.StartStream();
  Pa().threaded_mainloop_unlock(s.Loop);
  if (!error.empty()) {
    s.Teardown();
    throw Exception(error);
  }
}

TCapture::~TCapture() { Stop(); }

bool TCapture::Take(std::vector<float>& samples, std::chrono::milliseconds timeout) {
  TState& s = *FState;
  std::unique_lock lock(s.Mutex);
  s.Arrived.wait_for(lock, timeout, [&] { return !s.Queue.empty() || !s.Failure.empty() || s.Stopped; });
  samples.clear();
  if (s.Queue.empty()) return false;
  samples.swap(s.Queue);  // the caller's buffer takes the next samples
  return true;
}

std::string TCapture::Failure() const {
  std::lock_guard lock(FState->Mutex);
  return FState->Failure;
}

std::int64_t TCapture::Lost() const {
  std::lock_guard lock(FState->Mutex);
  return FState->Lost;
}

void TCapture::Stop() {
  FState->Teardown();
  {
    std::lock_guard lock(FState->Mutex);
    FState->Stopped = true;
  }
  FState->Arrived.notify_all();
}

const std::string& TCapture::Source() const { return FState->Source; }
std::uint32_t TCapture::Rate() const { return FState->Rate; }

}  // namespace bandlauf
