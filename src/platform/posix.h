// Thin wrappers over the POSIX calls the tool uses: EINTR retried, errno captured once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io_error.h"

namespace sorvik::platform {

// Writes every byte to fd, at most 1 GiB a call, continuing short writes and retrying
// interrupted ones. A write that accepts no bytes fails with EIO.
IoStatus write_all(int fd, std::string_view bytes);

// Flushes fd's data to stable storage, retried while interrupted: fsync; on Apple systems
// F_FULLFSYNC, since fsync there leaves the data in the drive's cache, and fsync on a
// volume that refuses it (flush_preferring).
IoStatus full_flush(int fd);

// Flushes fd with full_sync (a system call's result: 0, or -1 with errno set) and, when the
// file's volume refuses that call as unsupported (ENOTSUP, EINVAL or ENOTTY: SMB shares,
// some FUSE and exFAT volumes refuse F_FULLFSYNC), with fsync instead, whose error is then
// the one reported. Both are retried while interrupted.
IoStatus flush_preferring(int fd, int (*full_sync)(int fd));

// open(2) with O_CLOEXEC added, retried while interrupted. Returns the descriptor.
IoResult<int> open_cloexec(const std::string& path, int flags, unsigned mode = 0);
IoResult<int> openat_cloexec(int dir_fd, const char* name, int flags, unsigned mode = 0);

// Closes fd, ignoring errors (the descriptor is gone either way).
void close_quietly(int fd);

// out.resize(size), or false (out unchanged) when the memory cannot be had.
bool try_resize(std::string& out, std::size_t size);

// Reads the whole of the open file fd into out (replacing its content), with one read when
// the size allows; fd stays open.
IoStatus read_fd(int fd, std::string& out);
// The same for a file whose size the caller already knows (from a stat of its own): no
// fstat, room for size_hint bytes up front, and reading on until the end whatever the size,
// at most 1 GiB a call. Room that cannot be allocated fails with ENOMEM.
IoStatus read_fd_sized(int fd, std::size_t size_hint, std::string& out);

// One read(2) into buf of at most size bytes (and at most 1 GiB), retried while interrupted.
// Returns the number of bytes read, 0 at the end of the file.
IoResult<std::size_t> read_some(int fd, char* buf, std::size_t size);
// Reads fd into buffer, from its start, until read returns 0, and returns the number of
// bytes; buffer keeps its size, which may exceed that. A file that does not fit makes room
// for the size fstat reports, so that one too large to hold fails at once (ENOMEM) rather
// than after reading what memory allows.
IoResult<std::size_t> read_to_end(int fd, std::string& buffer);

// What stat(2) (follow_links) or lstat(2) reports of path: its st_mode and st_size.
struct FileInfo {
  std::uint32_t mode = 0;
  std::uint64_t size = 0;
};
IoResult<FileInfo> file_info(const std::string& path, bool follow_links);
// fstat(2) of fd: its st_size.
IoResult<std::uint64_t> fd_file_size(int fd);
// stat(2) (follow_links) or lstat(2) of path: its st_mode.
IoResult<std::uint32_t> file_mode(const std::string& path, bool follow_links);
// The file-type bits of a mode (mode & 0xF000) name a directory or a regular file.
inline bool mode_is_directory(std::uint32_t mode) { return (mode & 0xF000u) == 0x4000u; }
inline bool mode_is_regular(std::uint32_t mode) { return (mode & 0xF000u) == 0x8000u; }
// True when path names a directory, symbolic links followed; false when it cannot be read.
bool is_directory(const std::string& path);
// The path without its last component and the separators before it: "/" for a name right
// under the root, empty when there is no parent ("/" alone, a bare name, an empty path).
std::string parent_of(const std::string& path);

// realpath(3): the absolute path with every symbolic link, "." and ".." resolved.
IoResult<std::string> real_path(const std::string& path);

// mkdir(2) of one directory with mode (the umask applies).
IoStatus make_dir(const std::string& path, unsigned mode);
// Creates path and every missing parent, each with mode. An existing directory is no error;
// an existing entry that is not a directory (a dangling symbolic link included) fails with
// that level's mkdir error (EEXIST).
IoStatus make_dirs(const std::string& path, unsigned mode);

// rename(2) of from over to.
IoStatus rename_path(const std::string& from, const std::string& to);
// unlink(2), its failure ignored.
void unlink_quietly(const std::string& path);

// flock(2) of the whole file: LOCK_EX or LOCK_SH, waiting until granted. Not retried when
// interrupted.
IoStatus lock_file(int fd, bool exclusive);

// Fills the buffer from the system's source of random bytes (getentropy, 256 bytes a call).
IoStatus random_bytes(void* buf, std::size_t size);

// The real-time clock: seconds and nanoseconds since the Unix epoch (seconds may be
// negative on a clock set before it).
struct ClockReading {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
};
IoResult<ClockReading> realtime_now();

// A value that differs between processes and between calls, for when the random source
// fails: the monotonic clock's nanoseconds mixed with the process ID. Not random.
std::uint64_t weak_seed();

// Process start-up: gives each closed standard descriptor (0, 1, 2) /dev/null, so that
// output to a closed stream is discarded, and ignores SIGPIPE, so that a write to a pipe
// without reader fails with EPIPE instead of ending the process.
void prepare_standard_streams();

// Owns a descriptor and closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) close_quietly(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A directory open for listing: its entries in the order the system gives them, and the
// descriptor it was opened from, for calls relative to it.
class DirReader {
 public:
  // What the listing says of an entry's type without a further call.
  enum class Kind : std::uint8_t { kRegular, kOther, kUnknown };
  struct Entry {
    const char* name = nullptr;  // valid until the next call of next()
    Kind kind = Kind::kUnknown;
  };

  // Opens path (a directory) for listing.
  static IoResult<DirReader> open(const std::string& path);

  DirReader(DirReader&& other) noexcept : dir_(other.dir_), fd_(other.fd_) {
    other.dir_ = nullptr;
    other.fd_ = -1;
  }
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;
  DirReader& operator=(DirReader&&) = delete;
  ~DirReader();

  int fd() const { return fd_; }
  // Fills entry with the next entry and returns true; false at the end of the listing.
  // "." and ".." are listed like any other entry.
  IoResult<bool> next(Entry& entry);

 private:
  DirReader(void* dir, int fd) : dir_(dir), fd_(fd) {}
  void* dir_;  // the C library's DIR, whose definition differs between systems
  int fd_;
};

// lstat(2) of name relative to dir_fd: true when it is a regular file; false when it is
// anything else or cannot be examined.
bool is_regular_at(int dir_fd, const char* name);

}  // namespace sorvik::platform
