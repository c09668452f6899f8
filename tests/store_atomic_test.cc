/*
 * Tests atomic file replacement in the store. A caller-supplied writer fills a temporary file
 * named ".orvik-" plus six characters, created beside the target. The store then appends a line
 * feed, flushes the file, renames it over the target and flushes the directory. Fault hooks fail
 * each of these steps in turn, and each case checks the message, that no temporary file remains
 * and whether the new content landed. Other tests cover name collisions and the retry limit,
 * refusal of targets that are not regular files, directory sync and its error mapping, path
 * quoting and record serialisation.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_util.h"
#include "fault_support.h"
#include "model/record.h"
#include "platform/fault.h"
#include "platform/io_error.h"
#include "platform/posix.h"
#include "store/atomic.h"
#include "store_test_support.h"

namespace sorvik::store_test {
namespace {

using platform::FailNthCall;
using platform::FaultOp;
using sorvik::testing::read_file;
using sorvik::testing::TempDir;

// Builds the system error text the same way the store's messages do, so expectations need no
// platform-specific wording.
std::string os_text(int code) { return platform::display_io_error(platform::IoError::from_errno(code)); }

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line runs.
void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The writer emits only the document; the store adds the final line feed, as the expected contents
// below show.
store::ContentWriter writes(std::string text) {
  return [text](int fd) { return platform::write_all(fd, text); };
}

// Always the same candidate name, so that messages and stray files can be predicted.
void fixed_name(char* six) { std::copy_n("abc123", 6, six); }

// rfind at position 0 is a prefix test, so only leftover temporary files are listed.
std::vector<std::string> temp_files(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& name : list_dir(dir)) {
    if (name.rfind(".orvik-", 0) == 0) out.push_back(name);
  }
  return out;
}

// Open 1 is the temporary file and open 2 the directory; write 1 is the document and write 2 the
// line feed; flush 1 is the file and flush 2 the directory. Only failures after the rename count
// as committed.
TEST(StoreAtomic, EachFailingStepReportsItsMessageAndCleansUp) {
  TempDir t;
  const std::string target = t / "r.json";
  const std::string temp = t / ".orvik-abc123";
  // Only the open and line-feed failures name the temporary path; the others carry the bare system
  // text.
  const std::string quoted_temp = "\"" + temp + "\"";
  const std::string committed = "write may have committed but directory sync failed: ";
  const std::string retry = "; read current state before retrying";
  struct Case {
    const char* step;
    FaultOp op;
    int nth;
    int error;
    std::string message;
    bool committed;
  } cases[] = {
      {"temporary file creation", FaultOp::kOpen, 1, EACCES,
       os_text(EACCES) + " at path " + quoted_temp, false},
      {"document write", FaultOp::kWrite, 1, ENOSPC, os_text(ENOSPC), false},
      {"final line feed", FaultOp::kWrite, 2, EIO, os_text(EIO) + " at path " + quoted_temp,
       false},
      {"file flush", FaultOp::kFlush, 1, EIO, os_text(EIO), false},
      {"rename", FaultOp::kRename, 1, EXDEV, os_text(EXDEV), false},
      {"directory open", FaultOp::kOpen, 2, EMFILE, committed + os_text(EMFILE) + retry, true},
      {"directory flush", FaultOp::kFlush, 2, EIO, committed + os_text(EIO) + retry, true},
  };
  for (const Case& c : cases) {
    // Reset each round, because committed cases leave the new content behind.
    put(target, "old\n");
    {
      // The fault is armed only inside this block, so the checks after it run unhooked.
      FailNthCall fault(c.op, c.nth, c.error);
      auto r = store::replace_file_atomically(target, writes("{\"new\": 1}"), fixed_name);
      ASSERT_FALSE(r.ok()) << c.step;
      EXPECT_EQ(r.error().message, c.message) << c.step;
      EXPECT_FALSE(r.error().current_revision.has_value()) << c.step;
      // A count equal to nth shows that no later call of the same operation followed the failure.
      EXPECT_EQ(fault.seen(), c.nth) << c.step;
    }
    // Before the rename the old content survives. After it, the new document is in place even
    // though the call reported failure.
    EXPECT_EQ(read_file(target), c.committed ? "{\"new\": 1}\n" : "old\n") << c.step;
    EXPECT_TRUE(temp_files(t.path()).empty()) << c.step;
  }
}

TEST(StoreAtomic, ReplacesWithTheDocumentAndOneLineFeedAndMode0600) {
  TempDir t;
  // Under umask 022 a 0644 file would keep its mode, so a result of 0600 comes neither from the
  // replaced file nor from the umask.
  const mode_t old_mask = ::umask(022);
  const std::string target = t / "r.json";
  // The old content is longer than the new, so stale trailing bytes would show if the file were
  // overwritten in place.
  put(target, "old content that is longer\n");
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  EXPECT_TRUE(store::replace_file_atomically(target, writes("{}")).ok());
  EXPECT_EQ(read_file(target), "{}\n");
  EXPECT_EQ(permissions(target), 0600);
  EXPECT_TRUE(temp_files(t.path()).empty());
  // A missing target is created, and the writer's own line feeds are kept with one more appended.
  EXPECT_TRUE(store::replace_file_atomically(t / "new.json", writes("{\n}")).ok());
  EXPECT_EQ(read_file(t / "new.json"), "{\n}\n");
  ::umask(old_mask);
}

TEST(StoreAtomic, TemporaryFilesHaveTheReservedFormAndAreMadeBesideTheTarget) {
  TempDir t;
  std::string seen;
  // The probe runs while the temporary file exists and records its name.
  auto probe = [&](int) -> platform::IoStatus {
    seen = temp_files(t.path()).at(0);
    return {};
  };
  ASSERT_TRUE(store::replace_file_atomically(t / "r.json", probe).ok());
  // 13 = 7 for ".orvik-" plus six alphanumeric characters.
  ASSERT_EQ(seen.size(), 13u) << seen;
  EXPECT_EQ(seen.substr(0, 7), ".orvik-");
  for (char c : seen.substr(7)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << seen;
}

TEST(StoreAtomic, StrayFileWithACandidateNameIsSkippedAndLeftAlone) {
  TempDir t;
  put(t / ".orvik-AAAAAA", "stray");
  int calls = 0;
  // The first candidate collides with the stray file, so exactly one more name is drawn.
  auto names = [&](char* six) { std::copy_n(calls++ == 0 ? "AAAAAA" : "BBBBBB", 6, six); };
  EXPECT_TRUE(store::replace_file_atomically(t / "r.json", writes("{}"), names).ok());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(read_file(t / ".orvik-AAAAAA"), "stray");
  EXPECT_EQ(read_file(t / "r.json"), "{}\n");
  EXPECT_EQ(temp_files(t.path()), std::vector<std::string>{".orvik-AAAAAA"});
}

// Every candidate is the same taken name, so the attempts run to the 65536 limit and the target is
// never created.
TEST(StoreAtomic, GivesUpAfter65536TakenNames) {
  TempDir t;
  put(t / ".orvik-abc123", "stray");
  int calls = 0;
  auto names = [&](char* six) {
    ++calls;
    fixed_name(six);
  };
  auto r = store::replace_file_atomically(t / "r.json", writes("{}"), names);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "too many temporary files exist at path \"" + t.path() + "\"");
  EXPECT_EQ(calls, 65536);
  EXPECT_FALSE(exists(t / "r.json"));
}

// The link's target must stay absent, which shows the link was not followed.
TEST(StoreAtomic, TargetThatIsNoRegularFileIsRefusedBeforeAnythingIsCreated) {
  TempDir t;
  ASSERT_EQ(::mkdir((t / "dir.json").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((t / "elsewhere").c_str(), (t / "link.json").c_str()), 0);
  for (const std::string& target : {t / "dir.json", t / "link.json"}) {
    auto r = store::replace_file_atomically(target, writes("{}"));
    ASSERT_FALSE(r.ok()) << target;
    EXPECT_EQ(r.error().message, "expected a regular file: " + target);
    EXPECT_TRUE(temp_files(t.path()).empty()) << target;
  }
  EXPECT_FALSE(exists(t / "elsewhere"));
}

// A bare relative name has no parent for the temporary file.
TEST(StoreAtomic, TargetWithoutParent) {
  auto r = store::replace_file_atomically("sorvik-no-such-file.json", writes("{}"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "missing storage parent");
}

TEST(StoreAtomic, CreationFailureInAMissingDirectory) {
  TempDir t;
  // The temporary file goes into the target's missing directory, so the open error names the
  // temporary path there.
  auto r = store::replace_file_atomically(t / "gone/r.json", writes("{}"), fixed_name);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "No such file or directory (os error 2) at path \"" + t.path() + "/gone/.orvik-abc123\"");
}

// sync_dir opens only directories. Files, FIFOs and links to FIFOs give ENOTDIR, and an absent
// path gives ENOENT.
TEST(StoreAtomic, SyncDirAndItsMapping) {
  TempDir t;
  put(t / "file", "");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((t / "fifo").c_str(), (t / "fifo-link").c_str()), 0);
  struct Case {
    std::string path;
    int error;  // 0 for success
  } cases[] = {
      {t.path(), 0},
      {t / "missing", ENOENT},
      {t / "file", ENOTDIR},
      {t / "fifo", ENOTDIR},  // refused at once, not waited on for a writer
      {t / "fifo-link", ENOTDIR},
  };
  for (const Case& c : cases) {
    auto synced = store::sync_dir(c.path);
    // Mapping success to 0 lets one field compare both outcomes.
    EXPECT_EQ(synced.ok() ? 0 : synced.error().code, c.error) << c.path;
  }
  auto missing = store::sync_dir(t / "missing");
  ASSERT_FALSE(missing.ok());
  // Success passes through unchanged, while a failure is wrapped in the may-have-committed
  // message.
  EXPECT_TRUE(store::map_dir_sync_error(platform::IoStatus{}).ok());
  auto mapped = store::map_dir_sync_error(missing);
  ASSERT_FALSE(mapped.ok());
  EXPECT_EQ(mapped.error().message,
            "write may have committed but directory sync failed: No such file or directory (os "
            "error 2); read current state before retrying");
}

TEST(StoreAtomic, QuotePath) {
  struct Case {
    std::string input;
    std::string quoted;
  } cases[] = {
      {"/d/records/.orvik-aB3xY9", "\"/d/records/.orvik-aB3xY9\""},
      {"/d/say \"hi\"", "\"/d/say \\\"hi\\\"\""},
      {"/d/back\\slash", "\"/d/back\\\\slash\""},
      {"/d/line\nfeed\ttab", "\"/d/line\\nfeed\\ttab\""},
      {"/d/\x01\x7f", "\"/d/\\u{1}\\u{7f}\""},
      {"/d/caf\xc3\xa9", "\"/d/caf\xc3\xa9\""},
      {"/d/\xff\xc3", "\"/d/\\xff\\xc3\""},
  };
  for (const Case& c : cases) EXPECT_EQ(store::quote_path(c.input), c.quoted) << c.input;
}

TEST(StoreAtomic, WriteRecordAtomicallyWritesTheRecordDocument) {
  TempDir t;
  const std::string target = t / "a.json";
  model::Record receipt = model::Deleted{1, "a", 3};
  ASSERT_TRUE(store::write_record_atomically(target, receipt).ok());
  // Keys come in a fixed order with two-space indentation, followed by the appended line feed.
  EXPECT_EQ(read_file(target),
            "{\n"
            "  \"status\": \"deleted\",\n"
            "  \"schema_version\": 1,\n"
            "  \"id\": \"a\",\n"
            "  \"revision\": 3\n"
            "}\n");
}

}  // namespace
}  // namespace sorvik::store_test
