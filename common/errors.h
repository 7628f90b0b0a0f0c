// SPDX-License-Identifier: MIT
// Errors of Bandlauf: every failure is an exception that carries the German text
// the user is shown.
#pragma once

#include <stdexcept>
#include <string>

namespace bandlauf {

// Root of all of Bandlauf's errors. what() is the German message (UTF-8).
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A file could not be read completely.
class EFilerError : public Exception {
public:
  using Exception::Exception;
};

// A file could not be opened for reading.
class EFOpenError : public Exception {
public:
  using Exception::Exception;
};

// A file could not be created.
class EFCreateError : public Exception {
public:
  using Exception::Exception;
};

// A file that was to be created anew is already there.
class EFileExists : public EFCreateError {
public:
  using EFCreateError::EFCreateError;
};

// A file could not be written completely.
class EWriteError : public Exception {
public:
  using Exception::Exception;
};

// A text is no valid number.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// The German reason for a system error number, as shown after a file name:
// German for the common causes, the system's own text otherwise.
std::string SystemReason(int errnum);

// printf-like substitution of %s placeholders in order (the texts are UTF-8).
std::string FormatMessage(const std::string& pattern, std::initializer_list<std::string> args);

}  // namespace bandlauf
