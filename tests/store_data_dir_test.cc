/*
 * Tests how the store resolves, initialises and locks its data directory before running a command.
 * resolve_data_dir rejects absent, relative or '..' paths. It then canonicalises the longest
 * existing prefix as the ancestor and appends the missing names to it. Read commands create
 * nothing and report an uninitialised directory. Write commands create each missing level with
 * mode 0700, plus a .lock file with 0600 and a records directory, and flush every directory that
 * gained an entry. Commands hold a flock on .lock, shared for reads and exclusive for writes, and
 * release it on return.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_util.h"
#include "fault_support.h"
#include "store/data_dir.h"
#include "store_test_support.h"

namespace sorvik::store_test {
namespace {

using sorvik::testing::TempDir;
using store::EditCommand;
using store::GetCommand;

constexpr char kRequired[] =
    "--data-dir is required; choose a private directory outside the public checkout";
constexpr char kForm[] =
    "data-dir must be an absolute path without '..', outside the public checkout";
constexpr char kNotInitialized[] =
    "data directory is not initialized; add a record or mark a material first";
constexpr char kMissingRecords[] = "data directory is not initialized: missing records directory";
constexpr char kRecordsKind[] = "records must be a directory, not a symlink or file";
constexpr char kEditNothing[] = "edit requires a field to set or --clear";
constexpr char kIdRule[] =
    "id must contain 1..64 lowercase ASCII letters, digits, '-' or '_'; Windows device names are "
    "reserved";

// A write command whose operation fails after the data directory is set up, and a read
// command whose operation fails after the lock is taken; neither needs a stored record.
store::CliCommand write_cmd() { return EditCommand{"x", 1, {}, {}, {}, {}}; }
// The uppercase letter breaks the id rule, which is why reads on an initialised directory expect
// kIdRule.
store::CliCommand read_cmd() { return GetCommand{"Bad"}; }

void touch(const std::string& path) { std::ofstream(path) << ""; }

// Absence has its own message. An empty path, a relative path or any '..' component gets the form
// message, and no error carries a revision.
TEST(StoreDataDir, ResolveRefusesMissingRelativeAndDotDot) {
  struct Case {
    std::optional<std::string> input;
    const char* message;
  } cases[] = {
      {std::nullopt, kRequired},  {"", kForm},        {"relative/dir", kForm},
      {"/a/../b", kForm},         {"/a/b/..", kForm}, {"/..", kForm},
  };
  for (const Case& c : cases) {
    auto r = store::resolve_data_dir(c.input);
    ASSERT_FALSE(r.ok()) << c.input.value_or("(absent)");
    EXPECT_EQ(r.error().message, c.message) << c.input.value_or("(absent)");
    EXPECT_FALSE(r.error().current_revision.has_value());
  }
}

TEST(StoreDataDir, ResolveAppendsMissingNamesToCanonicalAncestor) {
  TempDir t;
  const std::string& base = t.path();
  ASSERT_EQ(::mkdir((base + "/real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((base + "/real").c_str(), (base + "/link").c_str()), 0);
  // Missing names far beyond the length the system accepts: each status call below the
  // ancestor fails (ENAMETOOLONG), which does not stop the walk.
  std::string deep;
  // 3000 components of "/b" give 6000 characters of names that do not exist.
  for (int i = 0; i < 3000; ++i) deep += "/b";
  struct Case {
    std::string input;
    std::string root;
    std::string ancestor;
  } cases[] = {
      {base + deep, base + deep, base},
      {base + "/link" + deep + "/", base + "/real" + deep, base + "/real"},
      {base + "/a/./b", base + "/a/b", base},
      {base + "/a//b/", base + "/a/b", base},
      {base + "/a/..b", base + "/a/..b", base},
      {base + "/.../c", base + "/.../c", base},
      {base + "/real", base + "/real", base + "/real"},
      {base + "/real/.", base + "/real", base + "/real"},
      {base + "/link", base + "/real", base + "/real"},
      {base + "/link/x/y", base + "/real/x/y", base + "/real"},
  };
  // root drops '.' and empty components and resolves links in the existing part; ancestor is its
  // deepest existing directory. '..b' and '...' are ordinary names.
  for (const Case& c : cases) {
    auto r = store::resolve_data_dir(c.input);
    ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message;
    EXPECT_EQ(r->root, c.root) << c.input;
    EXPECT_EQ(r->ancestor, c.ancestor) << c.input;
  }
  // Resolution only inspects paths, so nothing new appears under base.
  EXPECT_EQ(list_dir(base), (std::vector<std::string>{"link", "real"}));
}

// An absent directory, an empty one and one with records but no .lock all count as uninitialised,
// and reads leave each exactly as found.
TEST(StoreDataDir, ReadCommandsOnUninitialisedDirectoriesCreateNothing) {
  TempDir t;
  const std::string missing = t / "missing";
  const std::string empty = t / "empty";
  const std::string no_lock = t / "no-lock";
  ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(no_lock.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((no_lock + "/records").c_str(), 0700), 0);
  store::CliCommand reads[] = {store::ListCommand{}, GetCommand{"a"}, store::MarksCommand{}};
  for (const std::string& dir : {missing, empty, no_lock}) {
    for (const store::CliCommand& c : reads) {
      EXPECT_EQ(run_message(dir, c), kNotInitialized) << dir << " command " << c.index();
    }
  }
  EXPECT_FALSE(exists(missing));
  EXPECT_TRUE(list_dir(empty).empty());
  EXPECT_EQ(list_dir(no_lock), std::vector<std::string>{"records"});
}

// With .lock present but no records directory, the read gets a more specific message and still
// creates nothing.
TEST(StoreDataDir, ReadCommandWithLockButNoRecords) {
  TempDir t;
  touch(t / ".lock");
  EXPECT_EQ(run_message(t.path(), read_cmd()), kMissingRecords);
  EXPECT_EQ(list_dir(t.path()), std::vector<std::string>{".lock"});
}

TEST(StoreDataDir, WriteCommandInitialisesEveryMissingLevelEvenWhenItsOperationFails) {
  TempDir t;
  const mode_t old_mask = ::umask(022);
  // Three levels are missing, and the first write must create them even though the command then
  // fails validation.
  const std::string root = t / "a/b/c";
  struct Case {
    const char* label;
    store::CliCommand command;
    const char* message;
  } cases[] = {
      {"edit without changes", write_cmd(), kEditNothing},
      {"add with an invalid id", add_cmd("Bad"), kIdRule},
      {"edit without changes again", write_cmd(), kEditNothing},
  };
  bool first = true;
  for (Case& c : cases) {
    OpenRecorder opens;
    EXPECT_EQ(run_message(t / "a/b/c", c.command), c.message) << c.label;
    // Each directory that gained an entry is flushed once, the data directory first; on an
    // initialised directory only the data directory is.
    std::vector<std::string> want = {root + "/.lock", root};
    // On the first run c, b and a were created as well, so each parent is flushed in turn up to
    // the existing temporary directory.
    if (first) want.insert(want.end(), {t / "a/b", t / "a", t.path()});
    EXPECT_EQ(opens.opened, want) << c.label;
    first = false;
  }
  ::umask(old_mask);
  // A plain 0777 mkdir under umask 022 would give 0755, so these modes are set by the store.
  EXPECT_EQ(permissions(t / "a"), 0700);
  EXPECT_EQ(permissions(t / "a/b"), 0700);
  EXPECT_EQ(permissions(root), 0700);
  EXPECT_EQ(permissions(root + "/records"), 0700);
  EXPECT_EQ(permissions(root + "/.lock"), 0600);
  EXPECT_EQ(list_dir(root), (std::vector<std::string>{".lock", "records"}));
  EXPECT_TRUE(list_dir(root + "/records").empty());
  // The now-initialised directory lets a read get as far as validating its id.
  EXPECT_EQ(run_message(root, read_cmd()), kIdRule);
}

// Below a regular file, a write fails with the system's ENOTDIR text, while a read treats the
// directory as uninitialised.
TEST(StoreDataDir, BelowARegularFile) {
  TempDir t;
  touch(t / "f");
  EXPECT_EQ(run_message(t / "f/x", write_cmd()), "Not a directory (os error 20)");
  EXPECT_EQ(run_message(t / "f/x", read_cmd()), kNotInitialized);
}

// A records link to a real directory is refused like a file, so data is never stored through a
// link.
TEST(StoreDataDir, RecordsThatIsNoDirectoryIsRefusedForEveryCommand) {
  TempDir t;
  ASSERT_EQ(::mkdir((t / "target").c_str(), 0700), 0);
  const std::string as_link = t / "as-link";
  const std::string as_file = t / "as-file";
  for (const std::string& dir : {as_link, as_file}) {
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    touch(dir + "/.lock");
  }
  ASSERT_EQ(::symlink((t / "target").c_str(), (as_link + "/records").c_str()), 0);
  touch(as_file + "/records");
  for (const std::string& dir : {as_link, as_file}) {
    EXPECT_EQ(run_message(dir, write_cmd()), kRecordsKind) << dir;
    EXPECT_EQ(run_message(dir, read_cmd()), kRecordsKind) << dir;
    EXPECT_EQ(run_message(dir, store::ListCommand{}), kRecordsKind) << dir;
  }
}

TEST(StoreDataDir, DanglingRecordsLinkFailsTheWriteWithTheSystemError) {
  TempDir t;
  touch(t / ".lock");
  ASSERT_EQ(::symlink((t / "nowhere").c_str(), (t / "records").c_str()), 0);
  // A write's attempt to create records runs into the existing dangling link and gets EEXIST; a
  // read treats records as missing.
  EXPECT_EQ(run_message(t.path(), write_cmd()), "File exists (os error 17)");
  EXPECT_EQ(run_message(t.path(), read_cmd()), kMissingRecords);
}

TEST(StoreDataDir, LockThatIsNoRegularFileIsNamedByItsCanonicalPath) {
  TempDir t;
  ASSERT_EQ(::mkdir((t / "real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((t / "real").c_str(), (t / "link").c_str()), 0);
  const std::string lock = t / "real/.lock";
  ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
  const std::string message = "expected a regular file: " + lock;
  // Reached through the link, the message still names real/.lock, so the path is canonical before
  // the check. Both a directory and a symlink at .lock are refused.
  EXPECT_EQ(run_message(t / "link", write_cmd()), message);
  EXPECT_EQ(run_message(t / "link", read_cmd()), message);
  ASSERT_EQ(::rmdir(lock.c_str()), 0);
  ASSERT_EQ(::symlink((t / "elsewhere").c_str(), lock.c_str()), 0);
  EXPECT_EQ(run_message(t / "link", write_cmd()), message);
  EXPECT_EQ(run_message(t / "real", read_cmd()), message);
}

// A child process that holds a flock on path until released or hold_ms have passed.
class LockHolder {
 public:
  // Forks a child that opens path, takes the flock and signals on the ready pipe. The constructor
  // returns only once the lock is held, so later timings include the whole wait.
  LockHolder(const std::string& path, bool exclusive, int hold_ms) {
    int ready[2];
    int release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      // Exit status 1 makes the destructor's check fail the test.
      if (fd < 0 || ::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) ::_exit(1);
      char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      // poll returns when the parent closes the release pipe's write end, or after hold_ms.
      pollfd p{release[0], POLLIN, 0};
      ::poll(&p, 1, hold_ms);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    // This write end is held open until destruction; closing it is the release signal.
    release_ = release[1];
    char byte = 0;
    // Blocks until the child holds the lock.
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
  }
  // Closing first wakes the child early, so waitpid does not sit out the rest of hold_ms.
  ~LockHolder() {
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

// Checks the message and returns wall time in milliseconds on the monotonic clock.
long elapsed_ms(const std::string& dir, store::CliCommand command, const char* message) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_message(dir, std::move(command)), message);
  auto took = std::chrono::steady_clock::now() - start;
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
}

TEST(StoreDataDir, CommandsWaitForTheLockOfOtherProcesses) {
  TempDir t;
  // The first write creates the directory's .lock for the holders to take.
  ASSERT_EQ(run_message(t.path(), write_cmd()), kEditNothing);
  const std::string lock = t / ".lock";
  struct Case {
    const char* label;
    bool held_exclusive;
    bool write;
    bool waits;
  } cases[] = {
      {"read waits for a writer", true, false, true},
      {"write waits for a writer", true, true, true},
      {"write waits for a reader", false, true, true},
      {"reads run side by side", false, false, false},
  };
  for (const Case& c : cases) {
    // Waiting cases hold the lock for 400 ms and expect at least 300, leaving slack. The
    // side-by-side case holds it for 10 s, so finishing under 2 s proves the read did not wait.
    LockHolder holder(lock, c.held_exclusive, c.waits ? 400 : 10000);
    long ms = c.write ? elapsed_ms(t.path(), write_cmd(), kEditNothing)
                      : elapsed_ms(t.path(), read_cmd(), kIdRule);
    if (c.waits) {
      EXPECT_GE(ms, 300) << c.label;
    } else {
      EXPECT_LT(ms, 2000) << c.label;
    }
  }
}

TEST(StoreDataDir, LockIsReleasedWhenRunCommandReturns) {
  TempDir t;
  ASSERT_EQ(run_message(t.path(), write_cmd()), kEditNothing);
  int fd = ::open((t / ".lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A non-blocking exclusive lock succeeds only if the command no longer holds any lock on the
  // file.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

// Each fault fails the first call of its operation, and the message is the system text unchanged.
TEST(StoreDataDir, FailedLockAndFlushReportTheSystemError) {
  TempDir t;
  {
    platform::FailNthCall fault(platform::FaultOp::kLock, 1, EINTR);
    EXPECT_EQ(run_message(t.path(), write_cmd()), "Interrupted system call (os error 4)");
  }
  {
    platform::FailNthCall fault(platform::FaultOp::kFlush, 1, EIO);
    EXPECT_EQ(run_message(t.path(), write_cmd()), "Input/output error (os error 5)");
  }
  {
    // mkdir is reached only when a directory must be created, hence the new subdirectory.
    platform::FailNthCall fault(platform::FaultOp::kMkdir, 1, EACCES);
    EXPECT_EQ(run_message(t / "new", write_cmd()), "Permission denied (os error 13)");
  }
}

// Parents are flushed from the directory's parent up to and including the ancestor; when the
// ancestor is the directory itself, nothing is opened.
TEST(StoreDataDir, SyncCreatedDirsStopsAtTheAncestor) {
  TempDir t;
  ASSERT_EQ(::mkdir((t / "a").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((t / "a/b").c_str(), 0700), 0);
  OpenRecorder opens;
  EXPECT_TRUE(store::sync_created_dirs(t / "a/b", t / "a/b").ok());
  EXPECT_TRUE(store::sync_created_dirs(t / "a/b", t.path()).ok());
  EXPECT_EQ(opens.opened, (std::vector<std::string>{t / "a", t.path()}));
}

TEST(StoreDataDir, JoinPath) {
  EXPECT_EQ(store::join_path("/d", "records"), "/d/records");
  // A root base is not doubled into "//".
  EXPECT_EQ(store::join_path("/", "a"), "/a");
}

}  // namespace
}  // namespace sorvik::store_test
