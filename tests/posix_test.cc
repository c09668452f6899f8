#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "platform/posix.h"

namespace sorvik::platform {
namespace {

// What the stand-in for the full flush answers, one result per call: 0 for success, else
// the errno of its failure. It fails the test when called more often than planned.
std::vector<int> g_answers;
std::size_t g_calls = 0;

int scripted_full_sync(int) {
  if (g_calls >= g_answers.size()) {
    ADD_FAILURE() << "full flush called " << g_calls + 1 << " times";
    return 0;
  }
  const int answer = g_answers[g_calls++];
  if (answer == 0) return 0;
  errno = answer;
  return -1;
}

// A full flush refused as unsupported gives way to fsync, whose outcome is then the flush's.
// fsync succeeds on an open file and fails with EBADF on the descriptor -1, which tells
// whether it ran.
TEST(FlushPreferring, RefusedFullFlushFallsBackToFsync) {
  struct Case {
    const char* label;
    std::vector<int> answers;
    bool bad_fd;
    int error;  // the reported errno, 0 for success
  } cases[] = {
      {"full flush done", {0}, false, 0},
      {"full flush done, no fsync", {0}, true, 0},
      {"interrupted, then done", {EINTR, EINTR, 0}, true, 0},
      {"ENOTSUP, fsync done", {ENOTSUP}, false, 0},
      {"EINVAL, fsync done", {EINVAL}, false, 0},
      {"ENOTTY, fsync done", {ENOTTY}, false, 0},
      {"interrupted, ENOTSUP, fsync done", {EINTR, ENOTSUP}, false, 0},
      {"ENOTSUP, fsync fails", {ENOTSUP}, true, EBADF},
      {"EINVAL, fsync fails", {EINVAL}, true, EBADF},
      {"ENOTTY, fsync fails", {ENOTTY}, true, EBADF},
      {"EIO, no fsync", {EIO}, false, EIO},
      {"ENOSPC, no fsync", {ENOSPC}, false, ENOSPC},
  };
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int open_fd = fileno(file);
  for (const Case& c : cases) {
    g_answers = c.answers;
    g_calls = 0;
    auto flushed = flush_preferring(c.bad_fd ? -1 : open_fd, scripted_full_sync);
    EXPECT_EQ(flushed.ok() ? 0 : flushed.error().code, c.error) << c.label;
    EXPECT_EQ(g_calls, c.answers.size()) << c.label;
  }
  std::fclose(file);
}

}  // namespace
}  // namespace sorvik::platform
