// Each write command is killed with SIGKILL at every system call of its write path in turn
// (strace stops the process on entry to the chosen call, so that call never runs). After
// each kill the target holds the complete old or the complete new content, the read
// commands show it, a leftover temporary file is harmless, and the next command succeeds.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "proof_support.h"

namespace {

using sorvik::testing::read_file;
using sorvik::testing::run;
using sorvik::testing::run_in;
using sorvik::testing::RunResult;
using namespace sorvik::testing::proof;

// Enough for every write command's path; a guard against a runaway matrix.
constexpr std::size_t kMaxSitesPerCommand = 40;

std::string describe(const Call& call) {
  return call.name + " #" + std::to_string(call.nth) + " " + call.path;
}

class ProofCrash : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProofCrash, KilledAtEachCallLeavesOldOrNewContent) {
  SKIP_OR_FAIL_UNLESS_TRACEABLE();
  const auto started = std::chrono::steady_clock::now();
  Scenario sc(GetParam());
  ASSERT_EQ(sc.setup_error(), "");
  const std::vector<int> sites = sc.sites(kMaxSitesPerCommand);
  ASSERT_FALSE(sites.empty());

  for (int site : sites) {
    const Call& call = sc.calls()[static_cast<std::size_t>(site)];
    SCOPED_TRACE(describe(call));
    sc.reset();
    RunResult killed = run_untraced(
        sc.command_args(),
        {"-e", "trace=" + call.name, "-e",
         "inject=" + call.name + ":signal=SIGKILL:when=" + std::to_string(call.nth)});
    ASSERT_TRUE(killed.signalled) << "the kill did not happen; status " << killed.status
                                  << ", stderr " << killed.err;
    EXPECT_EQ(killed.signal, SIGKILL);

    // The kill lands on entry, so a kill at the rename leaves the old content.
    const bool committed = site > sc.rename_index();
    const std::optional<std::string> now = read_file(sc.target_path());
    if (committed) {
      ASSERT_TRUE(now.has_value());
      EXPECT_EQ(mask_recorded_at(*now), *sc.new_content());
    } else if (sc.old_content()) {
      ASSERT_TRUE(now.has_value());
      EXPECT_EQ(*now, *sc.old_content());
    } else {
      EXPECT_FALSE(now.has_value()) << *now;
    }
    for (const auto& [name, content] : sc.untouched_files()) {
      EXPECT_EQ(read_file(sc.data_dir() + "/" + name), content) << name;
    }

    // A temporary file is left exactly when the kill fell between its creation and the
    // rename.
    const bool temp_left = site > sc.temp_open_index() && site <= sc.rename_index();
    EXPECT_EQ(temp_files_in(sc.target_dir()).size(), temp_left ? 1u : 0u);

    // The read commands see the state the file is in, and skip the leftover.
    RunResult back = run(sc.read_back_args());
    EXPECT_FALSE(back.signalled);
    if (!is_initialized(sc.data_dir())) {
      const bool has_lock = read_file(sc.data_dir() + "/.lock").has_value();
      EXPECT_EQ(back.status, 1);
      EXPECT_EQ(back.err, has_lock ? kMissingRecordsJson : kNotInitializedJson);
    } else if (!now) {
      EXPECT_EQ(back.status, sc.write_case().absent_status);
      EXPECT_EQ(back.out, sc.write_case().absent_out);
      EXPECT_EQ(back.err, sc.write_case().absent_err);
    } else {
      EXPECT_EQ(back.status, 0) << back.err;
      EXPECT_EQ(mask_recorded_at(back.out), committed ? sc.new_read_back() : sc.old_read_back());
    }
    if (is_initialized(sc.data_dir())) {
      RunResult listed = run(sc.list_args());
      EXPECT_EQ(listed.status, 0) << listed.err;
      EXPECT_EQ(mask_recorded_at(listed.out), committed ? sc.new_list() : sc.old_list());
    }

    // The same command again: it completes the write, or confirms or refuses it when the
    // first run has committed; then the target holds the new content.
    RunResult again = run(sc.command_args());
    EXPECT_FALSE(again.signalled);
    EXPECT_EQ(again.status, committed ? sc.write_case().rerun_status_after_commit : 0)
        << again.err;
    std::optional<std::string> after = read_file(sc.target_path());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(mask_recorded_at(*after), *sc.new_content());

    // And the data directory takes further writes and reads.
    RunResult next = run_in(sc.data_dir(), {"add", "--id", "next", "--material", "m", "--actor",
                                            "a"});
    EXPECT_EQ(next.status, 0) << next.err;
    RunResult listed = run(sc.list_args());
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"id\":\"next\""), std::string::npos);
  }

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("[ proof    ] %s: %zu kill points in %.2f s\n", GetParam().name.c_str(),
              sites.size(), seconds);
}

std::string case_name(const ::testing::TestParamInfo<WriteCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(ProofWrites, ProofCrash, ::testing::ValuesIn(write_cases()),
                         case_name);

}  // namespace
