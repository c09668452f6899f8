// Running the built sorvik binary from tests: a fresh temporary directory per test and one
// call that runs the program with chosen arguments, environment and standard output, and
// captures what it printed and how it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvik::testing {

// The path of the built sorvik executable.
const char* sorvik_binary();

// True in a build with AddressSanitizer, whose allocator reports a failed allocation as an
// error and ends the program instead of throwing std::bad_alloc, and which cannot start
// under an address-space limit. The program under test is built the same way.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// True where a process's address-space limit makes its allocations fail (Linux). macOS
// defines the limit but does not enforce it.
#if defined(__linux__)
inline constexpr bool kAddressSpaceLimits = true;
#else
inline constexpr bool kAddressSpaceLimits = false;
#endif

// True under continuous integration (the variable CI is "true"), where a test whose
// prerequisite is missing fails instead of skipping.
bool in_ci();

// Ends the test for want of a prerequisite, naming it: a skip, or a failure under CI=true.
#define SKIP_OR_FAIL_UNDER_CI(missing)                                         \
  do {                                                                         \
    if (::sorvik::testing::in_ci()) {                                          \
      FAIL() << "prerequisite missing under CI=true: " << (missing);           \
    }                                                                          \
    GTEST_SKIP() << (missing);                                                 \
  } while (false)

// A new, empty directory below the system's temporary directory, removed with everything
// in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Where the child's standard output goes.
enum class StdoutMode {
  kCapture,     // a pipe read into RunResult::out
  kClosed,      // descriptor 1 closed before the program starts
  kBrokenPipe,  // a pipe whose read end is already closed
};

struct RunOptions {
  // The program path handed to the child as argv[0]; sorvik_binary() when absent. The
  // program that runs is always `program`.
  std::optional<std::string> argv0;
  // The file to execute; sorvik_binary() when empty.
  std::string program;
  // The child's whole environment, "NAME=value" each; when absent only PATH is set, so that
  // the caller's colour settings cannot leak in.
  std::optional<std::vector<std::string>> env;
  StdoutMode stdout_mode = StdoutMode::kCapture;
  // Descriptors 0 and 2 closed before the program starts (standard error is then not
  // captured).
  bool close_stdin = false;
  bool close_stderr = false;
  // Start the program with an empty argument vector: no program path at all; args must
  // then be empty.
  bool empty_argv = false;
  // Bytes written to the child's standard input (then closed).
  std::string stdin_data;
  // The child's address-space limit in bytes, set before the program starts; 0 leaves it
  // as it is. Only where kAddressSpaceLimits holds: elsewhere the child fails to start.
  std::uint64_t address_space_limit = 0;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;         // the exit status when the child exited
  bool signalled = false;  // the child was ended by a signal
  int signal = 0;
};

// Runs the program with args after the program path and waits for it.
RunResult run(const std::vector<std::string>& args, const RunOptions& options = {});

// Runs sorvik with "--data-dir" dir before args.
RunResult run_in(const std::string& dir, const std::vector<std::string>& args,
                 const RunOptions& options = {});

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

}  // namespace sorvik::testing
