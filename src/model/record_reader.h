// The strict reader of record files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/app_error.h"
#include "model/record.h"
#include "platform/expected.h"

namespace sorvik::model {

// A failure to decode a stored file: its text and, where the stage gives one, the position
// (line from 1; column in bytes from the start of the line, 0 at its start).
struct DecodeError {
  std::string message;
  std::optional<std::size_t> line;
  std::size_t column = 0;

  // The text, followed by " at line {} column {}" when there is a position.
  std::string display() const;
};

// Decodes the bytes of a record file.
platform::Expected<Record, DecodeError> decode_record(std::string_view bytes);

// Reads the record file at path: nullopt when nothing exists there, the decoded record, or
// an AppError ("expected a regular file: {}", the I/O error's text, or
// "invalid storage {}: {}" with the path and the decode error).
// buffer is scratch space for the file's bytes, reused by callers that read many files.
Result<std::optional<Record>> read_record_file(const std::string& path, std::string& buffer);
Result<std::optional<Record>> read_record_file(const std::string& path);

}  // namespace sorvik::model
