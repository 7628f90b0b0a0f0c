// SPDX-License-Identifier: MIT
// One connection to the sound server, as the player and the capture both hold it:
// libpulse's threaded main loop, a context on it, one timer, and the rule by which a
// server that no longer answers is given up.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <string>

namespace bandlauf {

// A server that shows no progress for this long while it owes some hangs.
inline constexpr pa_usec_t HungUsec = 5 * PA_USEC_PER_SEC;
// Watchdog passes further apart than this: this process itself was held (stopped,
// starved), so the server's silence meanwhile says nothing.
inline constexpr pa_usec_t HeldUsec = 1 * PA_USEC_PER_SEC;
// What the user is told when the server hangs.
inline constexpr const char* HungMessage = "Der Soundserver antwortet nicht mehr.";

// The hung-server rule, passed by a watchdog timer: a server that owes progress (samples
// of a recording, a read position that moves) and shows none for HungUsec hangs. Time in
// which this process was not running itself does not count.
class THangWatch {
public:
  // The server has shown progress (or owes none from now on) at now.
  void Progress(pa_usec_t now) { FLastProgress = now; }
  // Starts watching at now: the first pass after it counts from there.
  void Start(pa_usec_t now) { FLastProgress = FLastCheck = now; }
  // One watchdog pass at now; owing: whether the server owes progress. True when it hangs.
  bool Hung(pa_usec_t now, bool owing);

private:
  pa_usec_t FLastProgress = 0;
  pa_usec_t FLastCheck = 0;  // the last pass; 0 before the first
};

class TPulseConnection {
public:
  // Called on the main loop's thread, with its lock held, when the connection breaks
  // after it was ready; the text is the German message.
  using TLost = std::function<void(const std::string& text)>;

  TPulseConnection() = default;
  ~TPulseConnection() { Close(); }
  TPulseConnection(const TPulseConnection&) = delete;
  TPulseConnection& operator=(const TPulseConnection&) = delete;

  // Starts the main loop and connects to the server. Returns the German message when
  // libpulse is missing, the loop can't start or no server answers ("Kein Soundserver
  // erreichbar: …"); empty when the connection is ready. Then start runs with the
  // loop's lock held (to set up a stream) and its message is returned. On any message
  // the caller closes the connection (Close).
  std::string Open(const std::string& name, TLost lost, const std::function<std::string()>& start);

  // Ends the connection: dropStream runs first with the lock held (the caller's stream
  // goes before the context), then the timer, the context and the main loop go. Does
  // nothing when the connection is closed.
  void Close(const std::function<void()>& dropStream = {});

  bool IsOpen() const { return FLoop != nullptr; }
  pa_context* Context() const { return FContext; }
  // The German reason for the context's last error.
  std::string Reason() const;

  // The main loop's lock, and waiting under it for a Signal from a callback.
  void Lock() const;
  void Unlock() const;
  void Wait() const;
  void Signal() const;

  // The one timer: created disarmed by CreateTimer, fired on the loop's thread at the
  // time given to SetTimer (PA_USEC_INVALID: disarmed). With the lock held.
  void CreateTimer(pa_time_event_cb_t fired, void* userdata);
  bool HasTimer() const { return FTimer != nullptr; }
  void SetTimer(pa_usec_t at);

private:
  static void ContextState(pa_context* context, void* userdata);

  pa_threaded_mainloop* FLoop = nullptr;
  pa_context* FContext = nullptr;
  pa_time_event* FTimer = nullptr;
  bool FConnected = false;  // the context was ready: a later failure is a lost connection
  TLost FLost;
};

}  // namespace bandlauf
