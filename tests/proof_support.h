// Helpers shared by the proof tests, which drive the built sorvik binary under strace to
// kill it or fail one of its system calls at a chosen point, and inspect the data directory
// afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace sorvik::testing::proof {

// Why the calls cannot be traced here (strace missing, ptrace refused), or nothing when
// they can. Checked once per process.
const std::optional<std::string>& strace_unavailable();

// Ends the test when the calls cannot be traced here: a skip, or under CI=true a failure.
// strace exists only on Linux; elsewhere the test is always skipped.
#if defined(__linux__)
#define SKIP_OR_FAIL_UNLESS_TRACEABLE()                                               \
  do {                                                                                \
    if (const auto& why = ::sorvik::testing::proof::strace_unavailable()) {           \
      SKIP_OR_FAIL_UNDER_CI(*why);                                                    \
    }                                                                                 \
  } while (false)
#else
#define SKIP_OR_FAIL_UNLESS_TRACEABLE() \
  GTEST_SKIP() << "strace, which this test runs the program under, exists only on Linux"
#endif

// The system calls the write path is made of, as strace names them.
inline constexpr const char* kTracedCalls = "openat,write,fsync,rename,mkdir";

// One traced system call of the program.
struct Call {
  std::string name;   // "openat", "write", "fsync", "rename" or "mkdir"
  int nth = 0;        // its number among the calls of the same name, from 1
  std::string path;   // openat, mkdir: the path; rename: the new name; write, fsync: the
                      // path the descriptor was opened with, empty when unknown
  std::string from;   // rename: the old name
  int fd = -1;        // write, fsync: the descriptor; openat: the one returned, or -1
  std::size_t count = 0;  // write: the byte count asked for
  bool failed = false;
  std::string error;  // the errno name of a failed call, such as "EEXIST"
  bool injected = false;
};

// The calls strace recorded in trace_file (written with -xx), in order.
std::vector<Call> parse_trace(const std::string& trace_file);

// The environment for a traced child: PATH only, and the leak checker of a sanitizer build
// switched off, since it cannot work under ptrace.
std::vector<std::string> traced_env();

// Runs sorvik with args under strace, recording the traced calls into trace_file, with
// extra strace options (such as an -e inject=...) before the program.
RunResult run_traced(const std::vector<std::string>& args, const std::string& trace_file,
                     const std::vector<std::string>& strace_options = {});

// Runs sorvik with args under strace without recording anything.
RunResult run_untraced(const std::vector<std::string>& args,
                       const std::vector<std::string>& strace_options);

// True when path is prefix or lies below it.
bool is_under(const std::string& path, const std::string& prefix);

// The names in dir that begin with ".orvik-"; empty when dir cannot be read.
std::vector<std::string> temp_files_in(const std::string& dir);

// Removes dir (if present) and copies the tree at from (if present) in its place.
void restore_tree(const std::string& from, const std::string& dir);

// The content of every regular file below dir by its path relative to dir. A file larger
// than max_read bytes is shown by its inode, size and modification time instead, which any
// write or replacement changes.
std::map<std::string, std::string> tree_content(const std::string& dir,
                                                std::uintmax_t max_read = UINTMAX_MAX);

// text with the digits of every "recorded_at_ms" value replaced by "#", pretty or compact.
std::string mask_recorded_at(std::string text);

// One write command and the data directory it runs on, ready to be run again and again
// from the same starting state.
struct WriteCase {
  std::string name;
  // The data directory, relative to the scratch directory; its first component is the
  // tree that is reset before every run, so it may name directories that do not exist yet.
  std::string data;
  std::vector<std::vector<std::string>> setup;  // commands that build the starting state
  std::vector<std::string> command;             // the write command under test
  std::string target;                           // the file it replaces, relative to data
  std::vector<std::string> read_back;           // a read command that shows the target
  // The read command's output while the target is absent.
  int absent_status = 1;
  std::string absent_out;
  std::string absent_err;
  // The status of the same command run again once its first run has committed.
  int rerun_status_after_commit = 0;
};

// Test names show the case by its name.
inline void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

// A WriteCase in a scratch directory of its own: the starting state is built once by the
// setup commands, kept aside and restored before each run.
class Scenario {
 public:
  explicit Scenario(WriteCase c);
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  const WriteCase& write_case() const { return case_; }
  const std::string& scratch() const { return work_; }
  const std::string& data_dir() const { return data_; }
  std::string target_path() const { return data_ + "/" + case_.target; }
  // The directory that holds the target and its temporary files.
  std::string target_dir() const;
  // Empty when the setup and the reference run went as expected, else what went wrong.
  const std::string& setup_error() const { return setup_error_; }

  // Puts the starting state back.
  void reset();
  // The command line of the write command, --data-dir included.
  std::vector<std::string> command_args() const;
  std::vector<std::string> read_back_args() const;
  std::vector<std::string> list_args() const;

  // The target's content before and after an undisturbed run; absent when there is none.
  const std::optional<std::string>& old_content() const { return old_content_; }
  const std::optional<std::string>& new_content() const { return new_content_; }
  // The output of the read-back command in the starting state (when the target exists
  // there) and after an undisturbed run, recording times masked.
  const std::string& old_read_back() const { return old_read_back_; }
  const std::string& new_read_back() const { return new_read_back_; }
  // The output of list --json in both states, recording times masked.
  const std::string& old_list() const { return old_list_; }
  const std::string& new_list() const { return new_list_; }
  // Every file of the starting state but the target, with its content.
  const std::map<std::string, std::string>& untouched_files() const { return untouched_; }

  // The calls of an undisturbed run, in order.
  const std::vector<Call>& calls() const { return calls_; }
  // The index in calls() of the rename onto the target, and of the creation of the
  // temporary file; -1 when missing.
  int rename_index() const { return rename_index_; }
  int temp_open_index() const { return temp_open_index_; }
  // The indices in calls() of the calls that touch the data directory, its parents that
  // were created or flushed, or standard output: the points worth disturbing. At most
  // max_sites, spread evenly when there are more.
  std::vector<int> sites(std::size_t max_sites) const;

 private:
  WriteCase case_;
  TempDir tmp_;
  std::string work_, keep_, data_;
  std::string setup_error_;
  std::optional<std::string> old_content_, new_content_;
  std::string old_read_back_, new_read_back_, old_list_, new_list_;
  std::map<std::string, std::string> untouched_;
  std::vector<Call> calls_;
  int rename_index_ = -1;
  int temp_open_index_ = -1;
};

// The write commands under test: the first add, which creates the data directory, an add,
// an edit (one with a note large enough to take several writes), an rm, the first
// mark, which creates marks.json, and a mark that replaces it. Each reads back through
// --json get or --json marks.
std::vector<WriteCase> write_cases();

// The error objects of a read command on a data directory that is missing, or that has
// .lock but no records directory.
inline constexpr const char* kNotInitializedJson =
    "{\"current_revision\":null,\"error\":\"data directory is not initialized; add a record or "
    "mark a material first\"}\n";
inline constexpr const char* kMissingRecordsJson =
    "{\"current_revision\":null,\"error\":\"data directory is not initialized: missing records "
    "directory\"}\n";

// The data directory holds .lock and records, so read commands can run on it.
bool is_initialized(const std::string& data_dir);

}  // namespace sorvik::testing::proof
