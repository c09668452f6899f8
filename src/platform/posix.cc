#include "platform/posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sorvik::platform {

IoStatus write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    if (n == 0) return unexpected(IoError::from_errno(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

IoStatus full_flush(int fd) {
#ifdef F_FULLFSYNC
  while (::fcntl(fd, F_FULLFSYNC) == -1) {
    if (errno != EINTR) return errno_failure();
  }
  return {};
#else
  while (::fsync(fd) == -1) {
    if (errno != EINTR) return errno_failure();
  }
  return {};
#endif
}

IoResult<int> open_cloexec(const std::string& path, int flags, unsigned mode) {
  return openat_cloexec(AT_FDCWD, path.c_str(), flags, mode);
}

IoResult<int> openat_cloexec(int dir_fd, const char* name, int flags, unsigned mode) {
  for (;;) {
    int fd = ::openat(dir_fd, name, flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) return fd;
    if (errno != EINTR) return errno_failure();
  }
}

void close_quietly(int fd) { ::close(fd); }

IoStatus read_fd(int fd, std::string& out) {
  out.clear();
  struct stat st {};
  std::size_t want = 4096;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) want = static_cast<std::size_t>(st.st_size) + 1;
  std::size_t used = 0;
  for (;;) {
    if (out.size() - used == 0) out.resize(used + want);
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      out.clear();
      return unexpected(IoError::from_errno(saved));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    want = out.size();  // grow geometrically if the file was larger than its size said
  }
  out.resize(used);
  return {};
}

IoStatus read_file(const std::string& path, std::string& out) {
  auto fd = open_cloexec(path, O_RDONLY);
  if (!fd) return unexpected(std::move(fd).error());
  UniqueFd owner(*fd);
  return read_fd(owner.get(), out);
}

}  // namespace sorvik::platform
