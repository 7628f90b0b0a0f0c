// SPDX-License-Identifier: MIT
// The German reasons for system errors and the filling of message patterns.
#include "common/errors.h"

#include <cerrno>
#include <cstring>

namespace bandlauf {

// Builds error texts: a system error number becomes a reason, which callers can pass to the
// pattern filler as an argument.
std::string SystemReason(int errnum) {
  switch (errnum) {
    case ENOENT: return "Die Datei oder das Verzeichnis existiert nicht";
    case EACCES:
    case EPERM: return "Zugriff verweigert";
    case EISDIR: return "Das ist ein Verzeichnis";
    case ENOTDIR: return "Ein Teil des Pfades ist kein Verzeichnis";
    case ENOSPC: return "Auf dem Datenträger ist kein Platz mehr frei";
    case EDQUOT: return "Das Speicherkontingent ist erschöpft";
    case EROFS: return "Das Dateisystem ist schreibgeschützt";
    case EFBIG: return "Die Datei ist zu groß";
    case ENAMETOOLONG: return "Der Dateiname ist zu lang";
    case EIO: return "Ein- oder Ausgabefehler";
    case ELOOP: return "Zu viele Ebenen symbolischer Verknüpfungen";
    case EEXIST: return "Die Datei ist schon vorhanden";
    default: return std::strerror(errnum);
  }
}

// Works in one pass over the pattern, so a "%s" inside an argument, such as a file name, is not
// replaced again. With {"a", "b"}, "%s: %s" gives "a: b".
std::string FormatMessage(const std::string& pattern, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(pattern.size() + 64);
  auto arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Once the arguments run out, further "%s" stay as text; surplus arguments are dropped. A lone
    // "%" is copied unchanged.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace bandlauf
