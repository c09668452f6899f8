#include "model/file_probe.h"

#include <sys/stat.h>

#include <cerrno>

#include "model/decode_text.h"
#include "platform/utf8.h"

namespace sorvik::model {

namespace {
constexpr std::string_view kExpectedRegularFile = "expected a regular file: {}";
}  // namespace

Result<std::optional<std::uint64_t>> regular_file_size(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENOENT) return std::optional<std::uint64_t>();
    return fail_io(platform::IoError::from_errno(err));
  }
  if (!S_ISREG(st.st_mode)) {
    return fail_message(fill_template(kExpectedRegularFile, {display_path(path)}));
  }
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(st.st_size));
}

Result<bool> regular_file_exists(const std::string& path) {
  auto size = regular_file_size(path);
  if (!size) return fail(std::move(size).error());
  return size->has_value();
}

std::string display_path(std::string_view path) { return platform::utf8_lossy(path); }

}  // namespace sorvik::model
