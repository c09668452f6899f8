// The error of a failed system call or I/O routine, before it becomes the application's error.
#pragma once

#include <string>

#include "platform/expected.h"

namespace sorvik::platform {

// An operating-system error number, or an error that carries its own message (code 0).
struct IoError {
  int code = 0;
  std::string message;

  static IoError from_errno(int code) { return IoError{code, {}}; }
  static IoError with_message(std::string message) { return IoError{0, std::move(message)}; }
};

// "<strerror_r text> (os error <n>)" for an error number, else the error's own message.
// Bytes of the system text that are not UTF-8 are replaced by U+FFFD.
std::string display_io_error(const IoError& error);

template <class T>
using IoResult = Expected<T, IoError>;
using IoStatus = Expected<void, IoError>;

// Shorthand for returning the current errno as a failure.
Unexpected<IoError> errno_failure();

}  // namespace sorvik::platform
