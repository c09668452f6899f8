// Each system call of each write command's path is failed in turn with EIO, ENOSPC and
// EACCES (strace makes the call return the error without running it). Every run ends with
// status 1 and the exact message of the step that failed; before the rename the old content
// is intact, after it the new content is in place and the message says the write may have
// committed; no temporary file is ever left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "proof_support.h"

namespace {

using sorvik::testing::read_file;
using sorvik::testing::run;
using sorvik::testing::RunResult;
using namespace sorvik::testing::proof;

constexpr std::size_t kMaxSitesPerCommand = 40;

struct Injected {
  const char* name;  // as strace takes it
  const char* text;  // as the program shows it
};

constexpr Injected kErrors[] = {
    {"EIO", "Input/output error (os error 5)"},
    {"ENOSPC", "No space left on device (os error 28)"},
    {"EACCES", "Permission denied (os error 13)"},
};

constexpr const char* kDirSyncPrefix = "write may have committed but directory sync failed: ";
constexpr const char* kDirSyncSuffix = "; read current state before retrying";
constexpr const char* kOutputPrefix = "output failed: ";
constexpr const char* kOutputSuffix =
    "; the operation may have committed; read current state before retrying";

// What a failure of one call must lead to.
enum class Outcome {
  kSwallowed,     // a directory that already exists: the command succeeds
  kText,          // the system error text alone, before the rename
  kTempCreation,  // the text and the candidate's path
  kLineFeed,      // the text and the temporary file's path
  kDirSync,       // after the rename: "write may have committed ..."
  kOutput,        // the result could not be printed
};

const char* outcome_name(Outcome o) {
  switch (o) {
    case Outcome::kSwallowed: return "swallowed";
    case Outcome::kText: return "text";
    case Outcome::kTempCreation: return "temp creation";
    case Outcome::kLineFeed: return "line feed";
    case Outcome::kDirSync: return "dir sync";
    case Outcome::kOutput: return "output";
  }
  return "?";
}

// The step that the call at site belongs to, found from the undisturbed run's trace.
Outcome classify(const Scenario& sc, int site) {
  const Call& call = sc.calls()[static_cast<std::size_t>(site)];
  const bool after_rename = site > sc.rename_index();
  const std::string& temp = sc.calls()[static_cast<std::size_t>(sc.temp_open_index())].path;
  if (call.name == "mkdir") {
    // Creating a directory that is there already is no error, whatever the call said.
    return call.error == "EEXIST" ? Outcome::kSwallowed : Outcome::kText;
  }
  if (call.name == "write") {
    if (call.fd == 1) return Outcome::kOutput;
    // The final line feed is the last write to the temporary file.
    for (std::size_t i = static_cast<std::size_t>(site) + 1; i < sc.calls().size(); ++i) {
      const Call& later = sc.calls()[i];
      if (later.name == "write" && later.path == temp) return Outcome::kText;
    }
    return Outcome::kLineFeed;
  }
  if (site == sc.temp_open_index()) return Outcome::kTempCreation;
  return after_rename ? Outcome::kDirSync : Outcome::kText;
}

std::string in_quotes(const std::string& path) { return "\"" + path + "\""; }

class ProofFaults : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProofFaults, EachCallFailedWithEachError) {
  SKIP_OR_FAIL_UNLESS_TRACEABLE();
  const auto started = std::chrono::steady_clock::now();
  Scenario sc(GetParam());
  ASSERT_EQ(sc.setup_error(), "");
  const std::vector<int> sites = sc.sites(kMaxSitesPerCommand);
  ASSERT_FALSE(sites.empty());
  const std::string trace = sc.scratch() + "/../fault-trace";
  int runs = 0;

  for (int site : sites) {
    const Call& call = sc.calls()[static_cast<std::size_t>(site)];
    const Outcome outcome = classify(sc, site);
    for (const Injected& e : kErrors) {
      SCOPED_TRACE(call.name + " #" + std::to_string(call.nth) + " " + call.path + " (" +
                   outcome_name(outcome) + ") with " + e.name);
      sc.reset();
      ++runs;
      RunResult r = run_traced(sc.command_args(), trace,
                               {"-e", "inject=" + call.name + ":error=" + e.name +
                                          ":when=" + std::to_string(call.nth)});
      ASSERT_FALSE(r.signalled) << "signal " << r.signal;

      // The error landed on the call meant, and the temporary file's name is known.
      std::vector<Call> seen = parse_trace(trace);
      const Call* hit = nullptr;
      std::string temp;
      for (const Call& c : seen) {
        if (c.injected) hit = &c;
        if (c.name == "openat" && temp.empty() && is_under(c.path, sc.target_dir()) &&
            c.path.size() > sc.target_dir().size() + 8 &&
            c.path.compare(sc.target_dir().size() + 1, 7, ".orvik-") == 0) {
          temp = c.path;
        }
      }
      ASSERT_NE(hit, nullptr) << "no call was failed";
      EXPECT_EQ(hit->name, call.name);
      EXPECT_EQ(hit->nth, call.nth);
      if (outcome != Outcome::kTempCreation && call.name != "write" && call.name != "fsync") {
        EXPECT_EQ(hit->path, call.path);
      }

      const std::optional<std::string> now = read_file(sc.target_path());
      EXPECT_TRUE(temp_files_in(sc.target_dir()).empty()) << "temporary file left behind";
      for (const auto& [name, content] : sc.untouched_files()) {
        EXPECT_EQ(read_file(sc.data_dir() + "/" + name), content) << name;
      }

      const bool committed = outcome == Outcome::kSwallowed || outcome == Outcome::kDirSync ||
                             outcome == Outcome::kOutput;
      if (committed) {
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(mask_recorded_at(*now), *sc.new_content());
      } else if (sc.old_content()) {
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(*now, *sc.old_content());
      } else {
        EXPECT_FALSE(now.has_value());
      }

      std::string message;
      switch (outcome) {
        case Outcome::kSwallowed: break;
        case Outcome::kText: message = e.text; break;
        case Outcome::kTempCreation:
          // The candidate's name is random; its form is checked, then it is taken as is.
          ASSERT_EQ(temp.size(), sc.target_dir().size() + 14) << temp;
          message = std::string(e.text) + " at path " + in_quotes(temp);
          break;
        case Outcome::kLineFeed:
          message = std::string(e.text) + " at path " + in_quotes(temp);
          break;
        case Outcome::kDirSync:
          message = std::string(kDirSyncPrefix) + e.text + kDirSyncSuffix;
          break;
        case Outcome::kOutput:
          message = std::string(kOutputPrefix) + e.text + kOutputSuffix;
          break;
      }
      if (outcome == Outcome::kSwallowed) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "sorvik: " + message + "\n");
      }

      // The state is readable: what was written, or what was there before.
      RunResult back = run(sc.read_back_args());
      EXPECT_FALSE(back.signalled);
      if (!is_initialized(sc.data_dir())) {
        const bool has_lock = read_file(sc.data_dir() + "/.lock").has_value();
        EXPECT_EQ(back.err, has_lock ? kMissingRecordsJson : kNotInitializedJson);
      } else if (!now) {
        EXPECT_EQ(back.status, sc.write_case().absent_status);
        EXPECT_EQ(back.out, sc.write_case().absent_out);
        EXPECT_EQ(back.err, sc.write_case().absent_err);
      } else {
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(mask_recorded_at(back.out), committed ? sc.new_read_back() : sc.old_read_back());
      }
    }
  }

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("[ proof    ] %s: %zu calls x %zu errors = %d runs in %.2f s\n",
              GetParam().name.c_str(), sites.size(), std::size(kErrors), runs, seconds);
}

// Opening, writing and flushing are repeated when a signal interrupts them, so an EINTR at
// any of those calls changes nothing in the outcome.
TEST_P(ProofFaults, InterruptedCallsAreRepeated) {
  SKIP_OR_FAIL_UNLESS_TRACEABLE();
  const auto started = std::chrono::steady_clock::now();
  Scenario sc(GetParam());
  ASSERT_EQ(sc.setup_error(), "");
  int runs = 0;
  for (int site : sc.sites(kMaxSitesPerCommand)) {
    const Call& call = sc.calls()[static_cast<std::size_t>(site)];
    if (call.name != "openat" && call.name != "write" && call.name != "fsync") continue;
    SCOPED_TRACE(call.name + " #" + std::to_string(call.nth) + " " + call.path);
    sc.reset();
    ++runs;
    RunResult r = run_untraced(sc.command_args(),
                               {"-e", "trace=" + call.name, "-e",
                                "inject=" + call.name + ":error=EINTR:when=" +
                                    std::to_string(call.nth)});
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::optional<std::string> now = read_file(sc.target_path());
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(mask_recorded_at(*now), *sc.new_content());
    EXPECT_TRUE(temp_files_in(sc.target_dir()).empty());
  }
  std::printf("[ proof    ] %s: %d interrupted calls in %.2f s\n", GetParam().name.c_str(), runs,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

std::string case_name(const ::testing::TestParamInfo<WriteCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(ProofWrites, ProofFaults, ::testing::ValuesIn(write_cases()), case_name);

}  // namespace
