// SPDX-License-Identifier: MIT
// Loading libpulse and naming its errors.
#include "audio/pulse_api.h"

#include <dlfcn.h>

namespace bandlauf {

// Resolves libpulse's functions at run time into one table and turns its error codes into German
// text. The first call to Pa() does the loading, and the function-local static keeps the result, a
// failure included, for the rest of the process. PulseReason's default case calls through the
// table, so it needs a loaded library.
const TPulseApi& Pa() {
  static const TPulseApi api = [] {
    TPulseApi a;
    void* lib = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return a;
    bool all = true;
#define BANDLAUF_PULSE_LOAD(name) \
  a.name = reinterpret_cast<decltype(a.name)>(::dlsym(lib, "pa_" #name)); \
  all = all && a.name != nullptr;
    // A single missing symbol leaves Loaded false, though pointers already found stay set.
    BANDLAUF_PULSE_FUNCTIONS(BANDLAUF_PULSE_LOAD)
#undef BANDLAUF_PULSE_LOAD
    a.Loaded = all;
    return a;
  }();
  return api;
}

std::string PulseReason(int error) {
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
    default: return Pa().strerror(error);
  }
}

}  // namespace bandlauf
