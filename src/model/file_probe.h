// The one probe by which the store asks whether one of its files is present.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/app_error.h"

namespace sorvik::model {

// lstat of path: false when nothing exists there (ENOENT), true for a regular file,
// "expected a regular file: {}" for anything else (a symbolic link included), and the
// system error text for any other failure of the look-up.
Result<bool> regular_file_exists(const std::string& path);
// The same probe, also giving the size that lstat reported: nullopt when nothing exists at
// path, the size in bytes for a regular file, and the same errors.
Result<std::optional<std::uint64_t>> regular_file_size(const std::string& path);
// Reads the file at path whole into buffer, sized from the probe: false when nothing exists
// there, true once buffer holds its bytes; else the probe's errors or the I/O error's text.
// The open follows no symbolic link and does not wait on a FIFO, so an entry swapped in
// since the probe fails or reads as it is instead of being followed or hanging.
Result<bool> read_regular_file(const std::string& path, std::string& buffer);

// A path as text for messages: bytes that are not UTF-8 shown as U+FFFD.
std::string display_path(std::string_view path);

}  // namespace sorvik::model
