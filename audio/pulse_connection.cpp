// SPDX-License-Identifier: MIT
// The sound server connection of the player and the capture.
#include "audio/pulse_connection.h"

#include "audio/pulse_api.h"

namespace bandlauf {

// Judges when a silent server counts as hung, and runs libpulse's main loop with one context and
// timer on it. Open starts the loop's thread, then connects under the lock, sleeping until
// ContextState signals a change; Close undoes this in reverse order. FConnected tells ContextState
// whether a broken context is a failed attempt, which Open reports, or a lost connection, which
// goes to FLost.
bool THangWatch::Hung(pa_usec_t now, bool owing) {
  const bool held = FLastCheck != 0 && now - FLastCheck > HeldUsec;
  FLastCheck = now;
  // With progress at 10 s and regular passes, one at 14.9 s returns false and one at 15 s true; a
  // pass at 16.5 s straight after the one at 14.9 s restarts the count instead.
  if (!owing || held) {
    FLastProgress = now;
    return false;
  }
  return now - FLastProgress >= HungUsec;
}

std::string TPulseConnection::Open(const std::string& name, TLost lost, const std::function<std::string()>& start) {
  if (!Pa().Loaded) return "Der Soundserver-Anschluss konnte nicht gestartet werden (libpulse.so.0 fehlt)";
  FLoop = Pa().threaded_mainloop_new();
  if (FLoop == nullptr || Pa().threaded_mainloop_start(FLoop) < 0)
    return "Der Soundserver-Anschluss konnte nicht gestartet werden";
  FLost = std::move(lost);
  Lock();
  FContext = Pa().context_new(Pa().threaded_mainloop_get_api(FLoop), name.c_str());
  Pa().context_set_state_callback(FContext, &TPulseConnection::ContextState, this);
  std::string error;
  if (Pa().context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    error = "Kein Soundserver erreichbar: " + Reason();
  } else {
    for (;;) {
      const pa_context_state_t state = Pa().context_get_state(FContext);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        error = "Kein Soundserver erreichbar: " + Reason();
        break;
      }
      // Waiting gives up the lock, so the loop's thread can run ContextState, whose Signal wakes
      // this loop to read the state again.
      Wait();
    }
  }
  if (error.empty()) {
    FConnected = true;
    error = start();
  }
  Unlock();
  return error;
}

void TPulseConnection::Close(const std::function<void()>& dropStream) {
  if (FLoop == nullptr) return;
  Lock();
  if (dropStream) dropStream();
  if (FTimer != nullptr) {
    Pa().threaded_mainloop_get_api(FLoop)->time_free(FTimer);
    FTimer = nullptr;
  }
  if (FContext != nullptr) {
    // Disconnecting itself ends the context's good state; with the callback still set, FLost would
    // report a deliberate close as a lost connection.
    Pa().context_set_state_callback(FContext, nullptr, nullptr);
    Pa().context_disconnect(FContext);
    Pa().context_unref(FContext);
    FContext = nullptr;
  }
  FConnected = false;
  // Stopping waits for the loop's thread to end, and that thread may need the lock to get there.
  Unlock();
  Pa().threaded_mainloop_stop(FLoop);
  Pa().threaded_mainloop_free(FLoop);
  FLoop = nullptr;
}

std::string TPulseConnection::Reason() const { return PulseReason(Pa().context_errno(FContext)); }

void TPulseConnection::Lock() const { Pa().threaded_mainloop_lock(FLoop); }
void TPulseConnection::Unlock() const { Pa().threaded_mainloop_unlock(FLoop); }
void TPulseConnection::Wait() const { Pa().threaded_mainloop_wait(FLoop); }
void TPulseConnection::Signal() const { Pa().threaded_mainloop_signal(FLoop, 0); }

void TPulseConnection::CreateTimer(pa_time_event_cb_t fired, void* userdata) {
  FTimer = Pa().context_rttime_new(FContext, PA_USEC_INVALID, fired, userdata);
}

void TPulseConnection::SetTimer(pa_usec_t at) {
  if (FTimer != nullptr) Pa().context_rttime_restart(FContext, FTimer, at);
}

void TPulseConnection::ContextState(pa_context* context, void* userdata) {
  auto* self = static_cast<TPulseConnection*>(userdata);
  if (self->FConnected && !PA_CONTEXT_IS_GOOD(Pa().context_get_state(context)) && self->FLost)
    self->FLost("Die Verbindung zum Soundserver ist abgebrochen: " + PulseReason(Pa().context_errno(context)));
  self->Signal();
}

}  // namespace bandlauf
