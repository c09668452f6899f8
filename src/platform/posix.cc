/*
 * Wraps the POSIX calls the tool needs so that each returns an IoResult or IoStatus, retries calls
 * interrupted by signals and turns errno into an IoError where the failure happens. Writes,
 * flushes, opens, stats, directory creation, renames, unlinks and locks first ask injected_fault
 * whether a fault is set for that operation. If one is, they fail with that errno without calling
 * the system. Reads grow a caller's string through try_resize and read_to_end, with read_fd and
 * read_fd_sized choosing the starting room. full_flush picks the platform's strongest flush, and
 * DirReader owns a DIR stream together with its descriptor.
 */
#include "platform/posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "platform/fault.h"

// The full flush of Apple systems is the F_FULLFSYNC file control: fsync there leaves the
// data in the drive's cache. A build without it must not quietly flush less.
#if defined(__APPLE__) && !defined(F_FULLFSYNC)
#error "F_FULLFSYNC is not defined: the full flush cannot be built"
#endif

namespace sorvik::platform {
namespace {

// The most one read or write asks for: macOS refuses a single call of more than INT_MAX
// bytes (EINVAL), and longer transfers continue like short ones.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

}  // namespace

IoStatus write_all(int fd, std::string_view bytes) {
  if (int e = injected_fault(FaultOp::kWrite)) return unexpected(IoError::from_errno(e));
  while (!bytes.empty()) {
    // Each write is capped at kMaxTransfer, and a short write drops only the accepted prefix
    // before looping. A return of 0 with bytes left would loop forever, so it is reported as EIO.
    ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kMaxTransfer));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    if (n == 0) return unexpected(IoError::from_errno(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

namespace {

IoStatus plain_flush(int fd) {
  while (::fsync(fd) == -1) {
    if (errno != EINTR) return errno_failure();
  }
  return {};
}

}  // namespace

// full_sync is retried on EINTR. Only the three unsupported errors fall back to fsync; any other
// error is returned as it is.
IoStatus flush_preferring(int fd, int (*full_sync)(int fd)) {
  while (full_sync(fd) == -1) {
    if (errno == EINTR) continue;
    if (errno == ENOTSUP || errno == EINVAL || errno == ENOTTY) return plain_flush(fd);
    return errno_failure();
  }
  return {};
}

IoStatus full_flush(int fd) {
  if (int e = injected_fault(FaultOp::kFlush)) return unexpected(IoError::from_errno(e));
#if defined(__APPLE__)
  // The lambda captures nothing, so it converts to the plain function pointer flush_preferring
  // takes.
  return flush_preferring(fd, [](int f) { return ::fcntl(f, F_FULLFSYNC); });
#else
  return plain_flush(fd);
#endif
}

IoResult<int> open_cloexec(const std::string& path, int flags, unsigned mode) {
  // AT_FDCWD makes openat resolve path as open would.
  return openat_cloexec(AT_FDCWD, path.c_str(), flags, mode);
}

IoResult<int> openat_cloexec(int dir_fd, const char* name, int flags, unsigned mode) {
  if (int e = injected_fault(FaultOp::kOpen, name)) return unexpected(IoError::from_errno(e));
  for (;;) {
    // O_CLOEXEC is set by the open itself, so the descriptor is never briefly inheritable by a
    // child started from another thread.
    int fd = ::openat(dir_fd, name, flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) return fd;
    if (errno != EINTR) return errno_failure();
  }
}

void close_quietly(int fd) { ::close(fd); }

// Both a size the string cannot reach (length_error) and a failed allocation come back as false.
bool try_resize(std::string& out, std::size_t size) {
  try {
    out.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return false;
}

IoResult<std::size_t> read_some(int fd, char* buf, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buf, std::min(size, kMaxTransfer));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return errno_failure();
  }
}

IoResult<std::size_t> read_to_end(int fd, std::string& buffer) {
  std::size_t used = 0;
  for (;;) {
    // buffer grows only when full. If fstat's size is at least what was read, room becomes that
    // size plus one, so a file that matches ends with a read of 0. If fstat fails or reports less,
    // as a pipe reporting 0 does once data arrives, room doubles with a floor of 4096. Example:
    // fstat says 1000, room is 1001, one read gets 1000 and the next gets 0. Room always exceeds
    // used, so each read has space.
    if (used == buffer.size()) {
      auto size = fd_file_size(fd);
      const std::size_t room = size && *size >= used ? static_cast<std::size_t>(*size) + 1
                                                     : std::max<std::size_t>(2 * used, 4096);
      if (!try_resize(buffer, room)) return unexpected(IoError::from_errno(ENOMEM));
    }
    auto n = read_some(fd, buffer.data() + used, buffer.size() - used);
    if (!n) return unexpected(std::move(n).error());
    if (*n == 0) return used;
    used += *n;
  }
}

IoStatus read_fd_sized(int fd, std::size_t size_hint, std::string& out) {
  // One byte more than expected, so that a file of the expected size ends in one read
  // followed by the read that returns 0. A file too large to hold fails here, at once.
  if (!try_resize(out, size_hint + 1)) return unexpected(IoError::from_errno(ENOMEM));
  auto used = read_to_end(fd, out);
  if (!used) {
    // A failed read leaves out empty rather than partly filled.
    out.clear();
    return unexpected(std::move(used).error());
  }
  // Trims the extra room down to the bytes actually read.
  out.resize(*used);
  return {};
}

IoStatus read_fd(int fd, std::string& out) {
  auto size = fd_file_size(fd);
  // A size of 0, or a failed fstat, gives 4095, so the first room is 4096 bytes.
  return read_fd_sized(fd, size && *size > 0 ? static_cast<std::size_t>(*size) : 4095, out);
}

IoResult<FileInfo> file_info(const std::string& path, bool follow_links) {
  if (int e = injected_fault(FaultOp::kStat, path)) return unexpected(IoError::from_errno(e));
  struct stat st {};
  // lstat reports a symbolic link itself rather than its target.
  int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return errno_failure();
  return FileInfo{static_cast<std::uint32_t>(st.st_mode),
                  static_cast<std::uint64_t>(st.st_size)};
}

IoResult<std::uint64_t> fd_file_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno_failure();
  return static_cast<std::uint64_t>(st.st_size);
}

IoResult<std::uint32_t> file_mode(const std::string& path, bool follow_links) {
  auto info = file_info(path, follow_links);
  if (!info) return unexpected(std::move(info).error());
  return info->mode;
}

IoResult<std::string> real_path(const std::string& path) {
  // With a null buffer, realpath allocates the result with malloc, so it is copied and then freed.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return errno_failure();
  std::string out(resolved);
  std::free(resolved);
  return out;
}

IoStatus make_dir(const std::string& path, unsigned mode) {
  if (int e = injected_fault(FaultOp::kMkdir, path)) return unexpected(IoError::from_errno(e));
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return errno_failure();
  return {};
}

bool is_directory(const std::string& path) {
  auto mode = file_mode(path, true);
  return mode.ok() && mode_is_directory(*mode);
}

// Example: "/a//b/" skips the trailing '/', finds the '/' before "b" and trims the separators
// before it, giving "/a". "/b" has nothing before its slash and gives "/", and "b" has no slash
// and gives "".
std::string parent_of(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return {};
  std::size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return {};
  std::size_t keep = path.find_last_not_of('/', slash);
  return keep == std::string::npos ? std::string("/") : path.substr(0, keep + 1);
}

// The leaf is tried first, so a path that already exists costs one mkdir. Only ENOENT climbs: the
// parent is made recursively, then the leaf once more. Example: "/a/b/c" with only "/a" present
// fails on c, makes "/a/b", then makes c.
IoStatus make_dirs(const std::string& path, unsigned mode) {
  if (path.empty()) return {};
  auto first = make_dir(path, mode);
  if (first.ok()) return {};
  if (first.error().code != ENOENT) {
    if (is_directory(path)) return {};
    return first;
  }
  std::string parent = parent_of(path);
  if (parent.empty()) return first;
  if (auto up = make_dirs(parent, mode); !up.ok()) return up;
  auto again = make_dir(path, mode);
  // The second mkdir can fail because another process made the directory in the meantime, which
  // is_directory accepts.
  if (again.ok() || is_directory(path)) return {};
  return again;
}

IoStatus rename_path(const std::string& from, const std::string& to) {
  if (int e = injected_fault(FaultOp::kRename, to)) return unexpected(IoError::from_errno(e));
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_failure();
  return {};
}

void unlink_quietly(const std::string& path) {
  // An injected fault leaves the file in place.
  if (injected_fault(FaultOp::kUnlink, path) != 0) return;
  ::unlink(path.c_str());
}

IoStatus lock_file(int fd, bool exclusive) {
  if (int e = injected_fault(FaultOp::kLock)) return unexpected(IoError::from_errno(e));
  if (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) return errno_failure();
  return {};
}

IoStatus random_bytes(void* buf, std::size_t size) {
  auto* p = static_cast<unsigned char*>(buf);
  while (size > 0) {
    // getentropy takes at most 256 bytes a call, so larger requests are filled in chunks.
    std::size_t n = size < 256 ? size : 256;
    if (::getentropy(p, n) != 0) return errno_failure();
    p += n;
    size -= n;
  }
  return {};
}

IoResult<ClockReading> realtime_now() {
  timespec ts{};
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) return errno_failure();
  return ClockReading{static_cast<std::int64_t>(ts.tv_sec),
                      static_cast<std::int64_t>(ts.tv_nsec)};
}

std::uint64_t weak_seed() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // tv_nsec is below 10^9 and fits in the low 30 bits, so the PID shifted into the high 32 bits
  // does not overlap it.
  return static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
}

void prepare_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Only a closed descriptor fails F_GETFD with EBADF. Going from 0 upward matters because open
    // takes the lowest free number.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open returns the lowest free descriptor, which is fd: the ones below it are open.
    int got = ::open("/dev/null", O_RDWR);
    // A different number is moved into place with dup2 and the extra one closed. A failed open
    // leaves fd closed.
    if (got >= 0 && got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);  // unqualified: a macro on macOS
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

IoResult<DirReader> DirReader::open(const std::string& path) {
  auto fd = open_cloexec(path, O_RDONLY | O_DIRECTORY);
  if (!fd) return unexpected(std::move(fd).error());
  DIR* dir = ::fdopendir(*fd);
  if (dir == nullptr) {
    // errno is captured before close_quietly can change it. On success the DIR owns the
    // descriptor.
    IoError error = IoError::from_errno(errno);
    close_quietly(*fd);
    return unexpected(std::move(error));
  }
  return DirReader(dir, *fd);
}

DirReader::~DirReader() {
  // A moved-from reader has a null dir_ and closes nothing.
  if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));  // closes fd_ as well
}

IoResult<bool> DirReader::next(Entry& entry) {
  // readdir returns null both at the end and on error, and sets errno only on error, so errno is
  // cleared first.
  errno = 0;
  const dirent* found = ::readdir(static_cast<DIR*>(dir_));
  if (found == nullptr) {
    if (errno != 0) return errno_failure();
    return false;
  }
  entry.name = found->d_name;
  // DT_UNKNOWN is kept apart because some file systems leave d_type unset, and such entries need a
  // separate check such as is_regular_at.
  entry.kind = found->d_type == DT_REG       ? Kind::kRegular
               : found->d_type == DT_UNKNOWN ? Kind::kUnknown
                                             : Kind::kOther;
  return true;
}

bool is_regular_at(int dir_fd, const char* name) {
  if (injected_fault(FaultOp::kStat, name) != 0) return false;
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW makes a link to a regular file count as not regular.
  return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace sorvik::platform
