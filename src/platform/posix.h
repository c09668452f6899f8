// Thin wrappers over the POSIX calls the tool uses: EINTR retried, errno captured once.
#pragma once

#include <string>
#include <string_view>

#include "platform/io_error.h"

namespace sorvik::platform {

// Writes every byte to fd, continuing short writes and retrying interrupted ones.
// A write that accepts no bytes fails with EIO.
IoStatus write_all(int fd, std::string_view bytes);

// Flushes fd's data to stable storage: F_FULLFSYNC where the platform has it
// (retried while interrupted), fsync elsewhere.
IoStatus full_flush(int fd);

// open(2) with O_CLOEXEC added, retried while interrupted. Returns the descriptor.
IoResult<int> open_cloexec(const std::string& path, int flags, unsigned mode = 0);
IoResult<int> openat_cloexec(int dir_fd, const char* name, int flags, unsigned mode = 0);

// Closes fd, ignoring errors (the descriptor is gone either way).
void close_quietly(int fd);

// Reads the whole file into out (replacing its content), with one read when the size allows.
IoStatus read_file(const std::string& path, std::string& out);
// The same, for an already open descriptor; fd stays open.
IoStatus read_fd(int fd, std::string& out);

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

}  // namespace sorvik::platform
