// Marks files of arbitrary bytes: the decoder must answer with marks or a clean error
// ending with its position, and accepted marks must survive the writer and the decoder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/marks_file.h"
#include "platform/posix.h"

namespace {

using namespace sorvik::model;

std::string written(const Marks& marks) {
  static std::FILE* scratch = std::tmpfile();
  if (scratch == nullptr) std::abort();
  int fd = fileno(scratch);
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) std::abort();
  if (!write_marks_pretty(fd, marks).ok()) std::abort();
  std::string out;
  if (::lseek(fd, 0, SEEK_SET) != 0 || !sorvik::platform::read_fd(fd, out).ok()) std::abort();
  return out + "\n";
}

bool same(const Marks& a, const Marks& b) {
  if (a.schema_version != b.schema_version || a.materials.size() != b.materials.size()) return false;
  for (auto i = a.materials.begin(), j = b.materials.begin(); i != a.materials.end(); ++i, ++j) {
    if (i->first != j->first || i->second.revision != j->second.revision ||
        i->second.state != j->second.state) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto marks = decode_marks(bytes);
  if (!marks) {
    if (marks.error().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  std::string text = written(*marks);
  auto again = decode_marks(text);
  if (!again || !same(*marks, *again) || written(*again) != text) std::abort();
  return 0;
}
