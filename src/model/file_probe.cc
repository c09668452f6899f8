/*
 * Checks that a path names a regular file and reads such a file whole. regular_file_size is the
 * shared first step: a missing path gives an empty size rather than an error, and any other stat
 * failure becomes an I/O error. A file that is not regular is refused, with its path shown as
 * lossy UTF-8. read_regular_file and regular_file_exists build on that step.
 */
#include "model/file_probe.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "model/decode_text.h"
#include "platform/posix.h"
#include "platform/utf8.h"

namespace sorvik::model {

namespace {
constexpr std::string_view kExpectedRegularFile = "expected a regular file: {}";
}  // namespace

Result<std::optional<std::uint64_t>> regular_file_size(const std::string& path) {
  auto info = platform::file_info(path, false);
  if (!info) {
    if (info.error().code == ENOENT) return std::optional<std::uint64_t>();
    return fail_io(info.error());
  }
  if (!platform::mode_is_regular(info->mode)) {
    return fail_message(fill_template(kExpectedRegularFile, {display_path(path)}));
  }
  return std::optional<std::uint64_t>(info->size);
}

Result<bool> read_regular_file(const std::string& path, std::string& buffer) {
  auto size = regular_file_size(path);
  if (!size) return fail(std::move(size).error());
  // A missing file gives false, and buffer is not touched.
  if (!*size) return false;

  auto fd = platform::open_cloexec(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return fail_io(fd.error());
  platform::UniqueFd file(*fd);
  // The number of bytes asked for is the size found by the earlier check.
  auto read = platform::read_fd_sized(file.get(), static_cast<std::size_t>(**size), buffer);
  if (!read) return fail_io(read.error());
  return true;
}

Result<bool> regular_file_exists(const std::string& path) {
  auto size = regular_file_size(path);
  if (!size) return fail(std::move(size).error());
  return size->has_value();
}

std::string display_path(std::string_view path) { return platform::utf8_lossy(path); }

}  // namespace sorvik::model
