/*
 * Builds AppError values: plain messages and I/O errors carry no revision, conflicts carry the
 * current one, and the display form is the message alone.
 */
#include "model/app_error.h"

namespace sorvik::model {

AppError app_error_from_message(std::string_view message) {
  return AppError{std::nullopt, std::string(message)};
}

AppError app_error_from_io(const platform::IoError& error) {
  return AppError{std::nullopt, platform::display_io_error(error)};
}

AppError app_error_conflict(std::uint64_t current_revision, std::string message) {
  return AppError{current_revision, std::move(message)};
}

const std::string& display_app_error(const AppError& error) { return error.message; }

}  // namespace sorvik::model
