/*
 * Turns an IoError into display text and makes failures from errno. The strerror_text overloads
 * let the single strerror_r call compile against whichever strerror_r variant the C library
 * declares.
 */
#include "platform/io_error.h"

#include <cerrno>
#include <cstring>

#include "platform/utf8.h"

namespace sorvik::platform {
namespace {

// strerror_r comes in two flavours; overloads pick whichever the C library declares.
[[maybe_unused]] const char* strerror_text(int result, const char* buf) {
  // The int-returning variant fills buf and returns 0 on success; any other result becomes
  // nullptr, shown as "Unknown error".
  return result == 0 ? buf : nullptr;
}
[[maybe_unused]] const char* strerror_text(const char* result, const char*) { return result; }

}  // namespace

std::string display_io_error(const IoError& error) {
  if (error.code == 0) return error.message;
  char buf[256] = {};
  const char* text = strerror_text(strerror_r(error.code, buf, sizeof buf), buf);
  std::string out = text ? utf8_lossy(text) : std::string("Unknown error");
  out += " (os error ";
  out += std::to_string(error.code);
  out += ')';
  return out;
}

// errno is read when this runs, so call it straight after the failing call, before anything else
// can change errno.
Unexpected<IoError> errno_failure() { return unexpected(IoError::from_errno(errno)); }

}  // namespace sorvik::platform
