// The pretty layout of the stored files, written straight to an open file descriptor:
// two spaces per level, one member per line, ": " after keys, a closing brace on its own
// line aligned with the line that opened its object, "{}" for an empty object, and no
// other white space. The final line feed of a file is the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_error.h"

namespace sorvik::platform::json {

class PrettyWriter {
 public:
  explicit PrettyWriter(int fd) : fd_(fd) { buf_.reserve(kFlushAt + 256); }

  // Opens an object (the document itself, or the value of the member just begun).
  void begin_object();
  // Closes the innermost open object.
  void end_object();
  // Starts a member of the innermost object: separator, indentation, key and ": ".
  void key(std::string_view name);

  void string_value(std::string_view s);
  void unsigned_value(std::uint64_t u);
  void null_value();

  void string_member(std::string_view name, std::string_view s) {
    key(name);
    string_value(s);
  }
  void unsigned_member(std::string_view name, std::uint64_t u) {
    key(name);
    unsigned_value(u);
  }

  // Writes what is buffered. Returns the failure of the first write that failed;
  // after a failure nothing more reaches the file.
  IoStatus finish();

 private:
  static constexpr std::size_t kFlushAt = 4096;
  void maybe_flush();

  int fd_;
  std::string buf_;
  std::vector<bool> has_member_;  // one entry per open object
  IoStatus status_;
};

}  // namespace sorvik::platform::json
