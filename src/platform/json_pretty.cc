/*
 * Builds pretty JSON in buf_. has_member_ holds one flag per open object and decides whether a
 * comma comes before the next key and how deep it is indented. The buffer goes to fd_ once it
 * reaches kFlushAt. finish() must be called to write the rest and to learn the status.
 */
#include "platform/json_pretty.h"

#include "platform/json_value.h"
#include "platform/posix.h"

namespace sorvik::platform::json {

void PrettyWriter::begin_object() {
  buf_ += '{';
  has_member_.push_back(false);
}

void PrettyWriter::end_object() {
  bool had = has_member_.back();
  has_member_.pop_back();
  // An object that never got a key closes on the same line as "{"; otherwise the brace is indented
  // by the remaining depth, which is the parent's level.
  if (had) {
    buf_ += '\n';
    buf_.append(2 * has_member_.size(), ' ');
  }
  buf_ += '}';
  maybe_flush();
}

void PrettyWriter::key(std::string_view name) {
  if (has_member_.back()) buf_ += ',';
  has_member_.back() = true;
  buf_ += '\n';
  buf_.append(2 * has_member_.size(), ' ');
  append_json_string(buf_, name);
  buf_ += ": ";
}

void PrettyWriter::string_value(std::string_view s) {
  append_json_string(buf_, s);
  maybe_flush();
}

// Only end_object and string_value call maybe_flush, so numbers and nulls wait in the buffer until
// one of those or finish runs.
void PrettyWriter::unsigned_value(std::uint64_t u) { append_unsigned(buf_, u); }

void PrettyWriter::null_value() { buf_ += "null"; }

void PrettyWriter::maybe_flush() {
  if (buf_.size() < kFlushAt) return;
  if (status_.ok()) status_ = write_all(fd_, buf_);
  // The buffer is cleared even after a failure, so memory stays bounded while later output is
  // dropped.
  buf_.clear();
}

IoStatus PrettyWriter::finish() {
  if (status_.ok() && !buf_.empty()) status_ = write_all(fd_, buf_);
  buf_.clear();
  return status_;
}

}  // namespace sorvik::platform::json
