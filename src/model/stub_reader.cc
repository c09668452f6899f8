// Placeholder until the readers land; replaced file by file.
#include "model/file_probe.h"
#include "model/marks_file.h"
#include "model/record_reader.h"

namespace sorvik::model {
// display returns the message with no position appended.
std::string DecodeError::display() const { return message; }
platform::Expected<Record, DecodeError> decode_record(std::string_view) {
  // Every decode here fails with the text "unimplemented" and no line.
  return platform::unexpected(DecodeError{"unimplemented", std::nullopt, 0});
}
// Both overloads fail with the same message, whatever the path.
Result<std::optional<Record>> read_record_file(const std::string&, std::string&) {
  return fail_message("unimplemented");
}
Result<std::optional<Record>> read_record_file(const std::string& p) {
  std::string b;
  return read_record_file(p, b);
}
// Writes nothing to fd and returns a default-constructed IoStatus.
platform::IoStatus write_marks_pretty(int, const Marks&) { return {}; }
platform::Expected<Marks, std::string> decode_marks(std::string_view) {
  return platform::unexpected(std::string("unimplemented"));
}
// The probe always fails.
Result<bool> regular_file_exists(const std::string&) { return fail_message("unimplemented"); }
// Bytes are copied unchanged.
std::string display_path(std::string_view p) { return std::string(p); }
}  // namespace sorvik::model
