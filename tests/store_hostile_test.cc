// The store against a hostile data directory: entries swapped between the probe and the
// open, and allocations that fail in the middle of an operation.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_util.h"
#include "platform/fault.h"
#include "platform/io_error.h"
#include "store/command.h"
#include "store_test_support.h"

namespace sorvik::store_test {
namespace {

using model::MarkState;
using sorvik::testing::TempDir;

// ELOOP's number differs between systems (40 on Linux, 62 on macOS).
const std::string kLoop = platform::display_io_error(platform::IoError::from_errno(ELOOP));
#if defined(__APPLE__)
// macOS refuses advisory locks on a FIFO, so the lock file swapped for one fails the
// operation instead.
const std::string kFifoLocked = platform::display_io_error(platform::IoError::from_errno(ENOTSUP));
#else
// A FIFO opened without waiting can be locked like the file it replaced.
const std::string kFifoLocked = "ok";
#endif
constexpr char kNoMemory[] = "Cannot allocate memory (os error 12)";
constexpr char kEmptyDocument[] = ": EOF while parsing a value at line 1 column 0";
constexpr char kNotDirectory[] = "Not a directory (os error 20)";
constexpr char kCommittedNotDirectory[] =
    "write may have committed but directory sync failed: Not a directory (os error 20); read "
    "current state before retrying";

enum class Swap { kSymlink, kFifo };

// Replaces the entry at path just before the POSIX layer's nth open of it, once: the race
// between the probe of a file and its open, made certain. A symbolic link points at a valid
// copy of the file, so that following it would go unnoticed.
class SwapBeforeOpen : public platform::FaultHook {
 public:
  SwapBeforeOpen(std::string path, Swap swap, int nth)
      : path_(std::move(path)), swap_(swap), nth_(nth) {
    previous_ = platform::set_fault_hook(this);
  }
  ~SwapBeforeOpen() override { platform::set_fault_hook(previous_); }
  SwapBeforeOpen(const SwapBeforeOpen&) = delete;
  SwapBeforeOpen& operator=(const SwapBeforeOpen&) = delete;

  int before(platform::FaultOp op, std::string_view path) override {
    if (op != platform::FaultOp::kOpen || path != path_ || swapped || ++seen_ < nth_) return 0;
    swapped = true;
    const std::string copy = path_ + ".copy";
    if (::rename(path_.c_str(), copy.c_str()) != 0) ADD_FAILURE() << "rename " << path_;
    const int made = swap_ == Swap::kSymlink ? ::symlink(copy.c_str(), path_.c_str())
                                             : ::mkfifo(path_.c_str(), 0600);
    if (made != 0) ADD_FAILURE() << "swap " << path_;
    return 0;
  }
  bool swapped = false;

 private:
  std::string path_;
  Swap swap_;
  int nth_;
  int seen_ = 0;
  platform::FaultHook* previous_ = nullptr;
};

// Throws std::bad_alloc from the nth call of one operation, as an allocation inside it would.
class ThrowOnNthCall : public platform::FaultHook {
 public:
  ThrowOnNthCall(platform::FaultOp op, int nth) : op_(op), nth_(nth) {
    previous_ = platform::set_fault_hook(this);
  }
  ~ThrowOnNthCall() override { platform::set_fault_hook(previous_); }
  ThrowOnNthCall(const ThrowOnNthCall&) = delete;
  ThrowOnNthCall& operator=(const ThrowOnNthCall&) = delete;

  int before(platform::FaultOp op, std::string_view) override {
    if (op == op_ && ++seen_ == nth_) throw std::bad_alloc();
    return 0;
  }

 private:
  platform::FaultOp op_;
  int nth_;
  int seen_ = 0;
  platform::FaultHook* previous_ = nullptr;
};

store::EditCommand edit_note(std::string id, std::uint64_t if_revision) {
  store::EditCommand c{std::move(id), if_revision, {}, {}, {}, {}};
  c.details.note = "n";
  return c;
}

// A data directory holding the record r1 and a mark of its material.
class StoreHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run_message(dir_.path(), add_cmd("r1", "m")).substr(0, 2), "ok");
    ASSERT_EQ(run_message(dir_.path(), store::MarkCommand{"m", MarkState::Focus, 0}).substr(0, 2),
              "ok");
  }
  std::string path(const std::string& name) const { return dir_ / name; }

  TempDir dir_;
};

TEST_F(StoreHostile, EntrySwappedAfterItsProbeIsNeitherFollowedNorWaitedOn) {
  const std::string record = path("records/r1.json");
  const std::string marks = path("marks.json");
  struct Case {
    const char* label;
    std::string target;
    Swap swap;
    store::CliCommand command;
    std::string expected;  // the outcome's message, or its first two bytes "ok"
    int open = 1;          // the open of target that the swap comes before
  } cases[] = {
      {"get, record link", record, Swap::kSymlink, store::GetCommand{"r1"}, kLoop},
      {"get, record fifo", record, Swap::kFifo, store::GetCommand{"r1"},
       "invalid storage " + record + kEmptyDocument},
      {"edit, record link", record, Swap::kSymlink,
       edit_note("r1", 1), kLoop},
      {"marks, marks link", marks, Swap::kSymlink, store::MarksCommand{}, kLoop},
      {"marks, marks fifo", marks, Swap::kFifo, store::MarksCommand{},
       "invalid storage " + marks + kEmptyDocument},
      {"mark, marks link", marks, Swap::kSymlink,
       store::MarkCommand{"m", MarkState::Later, 1}, kLoop},
      {"list --state, marks link", marks, Swap::kSymlink,
       store::ListCommand{{}, {}, MarkState::Focus}, kLoop},
      {"add, lock link", path(".lock"), Swap::kSymlink, add_cmd("r2"), kLoop},
      {"get, lock link", path(".lock"), Swap::kSymlink, store::GetCommand{"r1"}, kLoop},
      {"add, lock fifo", path(".lock"), Swap::kFifo, add_cmd("r2"), kFifoLocked},
      {"get, lock fifo", path(".lock"), Swap::kFifo, store::GetCommand{"r1"}, kFifoLocked},
      // A directory is opened for its flush as a directory: anything else fails at once,
      // before the rename as an error, after it as a write that may have committed.
      {"add, data directory fifo", dir_.path(), Swap::kFifo, add_cmd("r2"), kNotDirectory},
      {"add, records fifo", path("records"), Swap::kFifo, add_cmd("r2"), kCommittedNotDirectory},
      {"add replayed, records fifo", path("records"), Swap::kFifo, add_cmd("r2"),
       kCommittedNotDirectory},
      {"mark, data directory fifo after the rename", dir_.path(), Swap::kFifo,
       store::MarkCommand{"m", MarkState::Later, 1}, kCommittedNotDirectory, 2},
  };
  for (const Case& c : cases) {
    std::string got;
    {
      SwapBeforeOpen swap(c.target, c.swap, c.open);
      got = run_message(dir_.path(), c.command);
      EXPECT_TRUE(swap.swapped) << c.label;
    }
    if (c.expected == "ok") got = got.substr(0, 2);
    EXPECT_EQ(got, c.expected) << c.label;
    // Put the original back for the next case.
    ASSERT_EQ(::unlink(c.target.c_str()), 0) << c.label;
    ASSERT_EQ(::rename((c.target + ".copy").c_str(), c.target.c_str()), 0) << c.label;
  }
}

// An allocation that fails inside an operation ends it like any failed operation: the
// error, the lock released, no temporary file left and the stored files unchanged.
TEST_F(StoreHostile, AllocationFailureIsAnErrorAndLeavesNoTrace) {
  const std::string record = *sorvik::testing::read_file(path("records/r1.json"));
  const std::string marks = *sorvik::testing::read_file(path("marks.json"));
  struct Case {
    const char* label;
    platform::FaultOp op;
    int nth;
    store::CliCommand command;
  } cases[] = {
      {"edit, document write", platform::FaultOp::kWrite, 1, edit_note("r1", 1)},
      {"mark, final line feed", platform::FaultOp::kWrite, 2,
       store::MarkCommand{"m", MarkState::Later, 1}},
      {"rm, file flush", platform::FaultOp::kFlush, 1, store::RmCommand{"r1", 1}},
      {"get, record open", platform::FaultOp::kOpen, 2, store::GetCommand{"r1"}},
  };
  for (const Case& c : cases) {
    {
      ThrowOnNthCall fault(c.op, c.nth);
      EXPECT_EQ(run_message(dir_.path(), c.command), kNoMemory) << c.label;
    }
    EXPECT_EQ(sorvik::testing::read_file(path("records/r1.json")), record) << c.label;
    EXPECT_EQ(sorvik::testing::read_file(path("marks.json")), marks) << c.label;
    EXPECT_EQ(list_dir(dir_.path()), (std::vector<std::string>{".lock", "marks.json", "records"}))
        << c.label;
    EXPECT_EQ(list_dir(path("records")), std::vector<std::string>{"r1.json"}) << c.label;
    const int fd = ::open(path(".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << c.label << ": lock still held";
    ::close(fd);
  }
}

}  // namespace
}  // namespace sorvik::store_test
