// SPDX-License-Identifier: MIT
// libpulse for the player's device and the capture: its entry points, loaded when the
// sound server is first needed, and the German reasons for its error codes.
#pragma once

#include <pulse/pulseaudio.h>

#include <string>

namespace bandlauf {

// libpulse is loaded when a device is first opened, not when the program starts: the
// CLI's file commands never touch the sound server, and the library with everything it
// pulls in (some thirty libraries) would otherwise be loaded by every call.
#define BANDLAUF_PULSE_FUNCTIONS(X) \
  X(bytes_to_usec) \
  X(context_connect) \
  X(context_disconnect) \
  X(context_errno) \
  X(context_get_server_info) \
  X(context_get_source_info_by_name) \
  X(context_get_source_info_list) \
  X(context_get_state) \
  X(context_new) \
  X(context_rttime_new) \
  X(context_rttime_restart) \
  X(context_set_state_callback) \
  X(context_unref) \
  X(operation_unref) \
  X(rtclock_now) \
  X(stream_connect_playback) \
  X(stream_connect_record) \
  X(stream_disconnect) \
  X(stream_drop) \
  X(stream_get_device_name) \
  X(stream_get_state) \
  X(stream_get_timing_info) \
  X(stream_get_underflow_index) \
  X(stream_new) \
  X(stream_peek) \
  X(stream_set_read_callback) \
  X(stream_set_state_callback) \
  X(stream_set_underflow_callback) \
  X(stream_set_write_callback) \
  X(stream_unref) \
  X(stream_update_timing_info) \
  X(stream_writable_size) \
  X(stream_write) \
  X(strerror) \
  X(threaded_mainloop_free) \
  X(threaded_mainloop_get_api) \
  X(threaded_mainloop_lock) \
  X(threaded_mainloop_new) \
  X(threaded_mainloop_signal) \
  X(threaded_mainloop_start) \
  X(threaded_mainloop_stop) \
  X(threaded_mainloop_unlock) \
  X(threaded_mainloop_wait) \
  X(usec_to_bytes)

// The library's entry points, looked up once; all null when it could not be loaded.
struct TPulseApi {
  bool Loaded = false;
#define BANDLAUF_PULSE_MEMBER(name) decltype(&::pa_##name) name = nullptr;
  BANDLAUF_PULSE_FUNCTIONS(BANDLAUF_PULSE_MEMBER)
#undef BANDLAUF_PULSE_MEMBER
};

const TPulseApi& Pa();

// The German reason for a libpulse error code.
std::string PulseReason(int error);

}  // namespace bandlauf
