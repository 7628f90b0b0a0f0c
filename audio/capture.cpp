// SPDX-License-Identifier: MIT
// The recording stream on the sound server, driven by libpulse's threaded main loop.
//
// The server hands over what the source recorded in fragments; each goes into a queue
// at once, so that the main loop's thread never waits for the caller. A server whose
// source stops delivering (the server hangs: stopped, or answering with nothing) is
// noticed by a watchdog timer; a connection or stream that breaks by its state.
#include "audio/capture.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "audio/pulse_api.h"
#include "audio/pulse_connection.h"
#include "common/errors.h"

namespace bandlauf {

namespace {

// The server is asked to hand over what was recorded about this often.
constexpr pa_usec_t FragmentUsec = 50 * PA_USEC_PER_MSEC;
// How often the watchdog looks (the server hangs by THangWatch's rule).
constexpr pa_usec_t WatchUsec = 250 * PA_USEC_PER_MSEC;

}  // namespace

struct TCapture::TState {
  std::string Source;
  std::uint32_t Rate = 0;
  pa_sample_spec Spec{};

  TPulseConnection Server;
  pa_stream* Stream = nullptr;
  bool Recording = false;  // the stream was ready

  // Of the main loop's thread: when samples last arrived.
  THangWatch Watch;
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

  // Runs the operation op started and waits for its answer; false when the connection broke.
  bool Await(pa_operation* op) {
    if (op == nullptr) return false;
    while (!Answered && PA_CONTEXT_IS_GOOD(Pa().context_get_state(Server.Context()))) Server.Wait();
    Pa().operation_unref(op);
    return Answered;
  }

  // Empty when the server has a source of that name; otherwise the message, which
  // lists the sources there are.
  std::string CheckSource(const std::string& name) {
    Answered = false;
    Found = false;
    if (!Await(Pa().context_get_source_info_by_name(Server.Context(), name.c_str(), &TState::SourceInfo, this)))
      return "Die Verbindung zum Soundserver ist abgebrochen: " + Server.Reason();
    if (Found) return {};
    Answered = false;
    Names.clear();
    Await(Pa().context_get_source_info_list(Server.Context(), &TState::SourceInfo, this));
    std::string there;
    for (const std::string& n : Names) there += (there.empty() ? "" : ", ") + n;
    return FormatMessage("Die Tonquelle \"%s\" gibt es auf dem Soundserver nicht. Vorhanden: %s",
                         {name, there.empty() ? "keine" : there});
  }

  std::string StartStream() {
    Stream = Pa().stream_new(Server.Context(), "Bandaufnahme", &Spec, nullptr);
    if (Stream == nullptr) return "Der Soundserver hat die Aufnahme abgelehnt: " + Server.Reason();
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
      return "Der Soundserver hat die Aufnahme abgelehnt: " + Server.Reason();
    for (;;) {
      const pa_stream_state_t state = Pa().stream_get_state(Stream);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state))
        return "Der Soundserver hat die Aufnahme abgelehnt: " + Server.Reason();
      Server.Wait();
    }
    if (const char* device = Pa().stream_get_device_name(Stream)) Source = device;
    Recording = true;
    const pa_usec_t now = Pa().rtclock_now();
    Watch.Start(now);
    Server.CreateTimer(&TState::TimerFired, this);
    Server.SetTimer(now + WatchUsec);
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

  static void StreamState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<TState*>(userdata);
    if (self->Recording && !PA_STREAM_IS_GOOD(Pa().stream_get_state(stream)))
      self->Fail("Die Aufnahme auf dem Soundserver ist abgebrochen: " + self->Server.Reason());
    self->Server.Signal();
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
    self->Watch.Progress(Pa().rtclock_now());
  }

  static void SourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* self = static_cast<TState*>(userdata);
    if (eol != 0) {
      self->Answered = true;
      self->Server.Signal();
      return;
    }
    self->Found = true;
    if (info != nullptr && info->name != nullptr) self->Names.emplace_back(info->name);
  }

  // The watchdog: no samples for a while means the server hangs.
  static void TimerFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* self = static_cast<TState*>(userdata);
    const pa_usec_t now = Pa().rtclock_now();
    if (self->Watch.Hung(now, true)) {
      self->Fail(HungMessage);
      return;
    }
    self->Server.SetTimer(now + WatchUsec);
  }

  void Teardown() {
    Server.Close([this] {
      Recording = false;
      if (Stream != nullptr) {
        Pa().stream_set_state_callback(Stream, nullptr, nullptr);
        Pa().stream_set_read_callback(Stream, nullptr, nullptr);
        Pa().stream_disconnect(Stream);
        Pa().stream_unref(Stream);
        Stream = nullptr;
      }
    });
  }
};

namespace {

// The answers to the two questions CaptureSources asks, gathered on the main loop's thread.
struct TSourceQuery {
  TPulseConnection Server;
  bool Answered = false;
  std::string Default;
  std::vector<TCaptureSource> Sources;

  bool Await(pa_operation* op) {
    if (op == nullptr) return false;
    while (!Answered && PA_CONTEXT_IS_GOOD(Pa().context_get_state(Server.Context()))) Server.Wait();
    Pa().operation_unref(op);
    return Answered;
  }

  static void ServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* self = static_cast<TSourceQuery*>(userdata);
    if (info != nullptr && info->default_source_name != nullptr) self->Default = info->default_source_name;
    self->Answered = true;
    self->Server.Signal();
  }

  static void SourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* self = static_cast<TSourceQuery*>(userdata);
    if (eol != 0) {
      self->Answered = true;
      self->Server.Signal();
      return;
    }
    if (info == nullptr || info->name == nullptr) return;
    self->Sources.push_back({info->name, info->description != nullptr ? info->description : info->name,
                             info->monitor_of_sink != PA_INVALID_INDEX});
  }
};

}  // namespace

std::vector<TCaptureSource> CaptureSources() {
  TSourceQuery q;
  const std::string error = q.Server.Open("Bandlauf", [](const std::string&) {}, [&q]() -> std::string {
    q.Answered = false;
    if (!q.Await(Pa().context_get_server_info(q.Server.Context(), &TSourceQuery::ServerInfo, &q)))
      return "Die Verbindung zum Soundserver ist abgebrochen: " + q.Server.Reason();
    q.Answered = false;
    if (!q.Await(Pa().context_get_source_info_list(q.Server.Context(), &TSourceQuery::SourceInfo, &q)))
      return "Die Verbindung zum Soundserver ist abgebrochen: " + q.Server.Reason();
    return {};
  });
  q.Server.Close();
  if (!error.empty()) throw Exception(error);
  std::stable_partition(q.Sources.begin(), q.Sources.end(),
                        [&](const TCaptureSource& s) { return s.Name == q.Default; });
  return std::move(q.Sources);
}

TCapture::TCapture(const std::string& source, std::uint32_t rate) : FState(std::make_unique<TState>()) {
  TState& s = *FState;
  s.Source = source;
  s.Rate = rate;
  s.Spec.format = PA_SAMPLE_FLOAT32NE;
  s.Spec.rate = rate;
  s.Spec.channels = 1;
  const std::string error = s.Server.Open("Bandlauf", [&s](const std::string& text) { s.Fail(text); }, [&] {
    std::string e = source.empty() ? std::string() : s.CheckSource(source);
    return e.empty() ? s.StartStream() : e;
  });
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
