// Record files of arbitrary bytes: the decoder must answer with a record or a clean error,
// and every record it accepts must survive the writer and the decoder unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/record.h"
#include "model/record_file.h"
#include "model/record_reader.h"
#include "platform/json_reader.h"
#include "platform/posix.h"

namespace {

using namespace sorvik::model;

// The writer's bytes for record, through one scratch file kept for the whole run.
std::string written(const Record& record) {
  static std::FILE* scratch = std::tmpfile();
  if (scratch == nullptr) std::abort();
  int fd = fileno(scratch);
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) std::abort();
  if (!write_record_pretty(fd, record).ok()) std::abort();
  std::string out;
  if (::lseek(fd, 0, SEEK_SET) != 0 || !sorvik::platform::read_fd(fd, out).ok()) std::abort();
  return out + "\n";
}

bool same(const Record& a, const Record& b) {
  if (a.index() != b.index()) return false;
  if (record_schema_version(a) != record_schema_version(b) || record_id(a) != record_id(b) ||
      record_revision(a) != record_revision(b)) {
    return false;
  }
  if (const Live* la = std::get_if<Live>(&a)) {
    const Live& lb = std::get<Live>(b);
    return la->recorded_at_ms == lb.recorded_at_ms && interaction_eq(la->interaction, lb.interaction);
  }
  return true;
}

}  // namespace

// Members the decoder has no use for are skipped rather than read: both ways must agree on
// every input, down to the error and the offset it points at.
void check_skip_agrees(std::string_view bytes) {
  sorvik::platform::json::Reader read(bytes);
  sorvik::platform::json::Tree tree;
  sorvik::platform::json::Reader skip(bytes);
  const bool read_ok = read.read_value(tree);
  if (skip.skip_value() != read_ok || skip.offset() != read.offset()) std::abort();
  if (!read_ok && (skip.error_message() != read.error_message() ||
                   skip.error_offset() != read.error_offset())) {
    std::abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_skip_agrees(bytes);
  auto record = decode_record(bytes);
  if (!record) {
    // Every failure is shown as text; a position is only ever inside the input.
    const DecodeError& e = record.error();
    if (e.message.empty()) std::abort();
    if (e.line && (*e.line < 1 || e.column > size)) std::abort();
    (void)e.display();
    return 0;
  }
  std::string text = written(*record);
  auto again = decode_record(text);
  if (!again || !same(*record, *again) || written(*again) != text) std::abort();
  return 0;
}
