// AppError, the one error value of every operation, and Result, a value or an AppError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/io_error.h"

namespace sorvik::model {

struct AppError {
  // Present only for revision and ID conflicts: the current revision of the record or mark.
  std::optional<std::uint64_t> current_revision;
  // The complete text shown to the user, without prefix or line end.
  std::string message;
};

template <class T>
using Result = platform::Expected<T, AppError>;
using Status = Result<void>;

// An error with a fixed message and no current revision.
AppError app_error_from_message(std::string_view message);
// An error whose message is the I/O error's display text ("{} (os error {})" for an errno).
AppError app_error_from_io(const platform::IoError& error);
// A conflict carrying the current revision.
AppError app_error_conflict(std::uint64_t current_revision, std::string message);
// The message alone: no program name, no revision, no line end.
const std::string& display_app_error(const AppError& error);

// Shorthand for `return fail(...)` from a function returning Result<T>.
inline platform::Unexpected<AppError> fail(AppError error) { return {std::move(error)}; }
inline platform::Unexpected<AppError> fail_message(std::string_view message) {
  return {app_error_from_message(message)};
}
inline platform::Unexpected<AppError> fail_io(const platform::IoError& error) {
  return {app_error_from_io(error)};
}

}  // namespace sorvik::model
