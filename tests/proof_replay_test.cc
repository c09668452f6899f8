// An add or rm killed after its rename but before the flush of the records directory has
// stored its result without making it durable. The retry confirms that result as a replay,
// writes nothing, and flushes the directory first; when that flush fails it reports that the
// write may have committed.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "proof_support.h"

namespace {

using sorvik::testing::read_file;
using sorvik::testing::run;
using sorvik::testing::RunResult;
using namespace sorvik::testing::proof;

constexpr const char* kDirSyncFailed =
    "sorvik: write may have committed but directory sync failed: Input/output error (os error "
    "5); read current state before retrying\n";

// The write cases whose repeat is confirmed as a replay.
std::vector<WriteCase> replayed_cases() {
  std::vector<WriteCase> picked;
  for (WriteCase& c : write_cases()) {
    if (c.name == "add" || c.name == "rm") picked.push_back(std::move(c));
  }
  return picked;
}

// The calls at or after from that open or flush dir.
std::vector<Call> dir_calls(const std::vector<Call>& calls, std::size_t from,
                            const std::string& dir) {
  std::vector<Call> found;
  for (std::size_t i = from; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if ((c.name == "openat" || c.name == "fsync") && c.path == dir) found.push_back(c);
  }
  return found;
}

std::string describe(const Call& call) { return call.name + " #" + std::to_string(call.nth); }

// The command line with --json before the command.
std::vector<std::string> json_args(const Scenario& sc) {
  std::vector<std::string> args = sc.command_args();
  args.insert(args.begin() + 2, "--json");
  return args;
}

// The replay's JSON result: the committed record as get shows it, under the command's name.
std::string replay_json(const Scenario& sc) {
  const std::string& got = sc.new_read_back();  // {"record":{...}}\n
  return "{\"operation\":\"" + sc.write_case().command[0] + "\"," +
         got.substr(1, got.size() - 3) + ",\"replayed\":true}\n";
}

class ProofReplay : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProofReplay, RetryAfterAKillBeforeTheDirectoryFlushFlushesIt) {
  SKIP_OR_FAIL_UNLESS_TRACEABLE();
  Scenario sc(GetParam());
  ASSERT_EQ(sc.setup_error(), "");
  const std::vector<Call> sites = dir_calls(
      sc.calls(), static_cast<std::size_t>(sc.rename_index()) + 1, sc.target_dir());
  ASSERT_EQ(sites.size(), 2u) << "the open and the flush of the directory after the rename";
  const std::string trace = sc.scratch() + "/../replay-trace";

  for (const Call& site : sites) {
    SCOPED_TRACE("killed at " + describe(site));
    sc.reset();
    RunResult killed = run_untraced(
        sc.command_args(),
        {"-e", "trace=" + site.name, "-e",
         "inject=" + site.name + ":signal=SIGKILL:when=" + std::to_string(site.nth)});
    ASSERT_TRUE(killed.signalled) << "status " << killed.status << ", stderr " << killed.err;
    EXPECT_EQ(killed.signal, SIGKILL);
    const std::optional<std::string> stored = read_file(sc.target_path());
    ASSERT_TRUE(stored.has_value());

    RunResult again = run_traced(json_args(sc), trace);
    EXPECT_FALSE(again.signalled);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(mask_recorded_at(again.out), replay_json(sc));
    EXPECT_EQ(read_file(sc.target_path()), stored);

    // Nothing is written but the result, and the records directory is flushed.
    const std::vector<Call> calls = parse_trace(trace);
    int dir_flushes = 0;
    for (const Call& c : calls) {
      EXPECT_NE(c.name, "rename") << c.path;
      if (c.name == "write") {
        EXPECT_EQ(c.fd, 1) << c.path;
      }
      if (c.name == "fsync" && c.path == sc.target_dir() && !c.failed) ++dir_flushes;
    }
    EXPECT_EQ(dir_flushes, 1);
  }
}

TEST_P(ProofReplay, FailedDirectoryFlushOfAReplayMayHaveCommitted) {
  SKIP_OR_FAIL_UNLESS_TRACEABLE();
  Scenario sc(GetParam());
  ASSERT_EQ(sc.setup_error(), "");
  const std::string trace = sc.scratch() + "/../replay-trace";
  sc.reset();
  ASSERT_EQ(run(sc.command_args()).status, 0);
  const std::optional<std::string> stored = read_file(sc.target_path());
  RunResult replay = run_traced(sc.command_args(), trace);
  ASSERT_EQ(replay.status, 0) << replay.err;
  const std::vector<Call> sites = dir_calls(parse_trace(trace), 0, sc.target_dir());
  ASSERT_EQ(sites.size(), 2u) << "the open and the flush of the directory";

  for (const Call& site : sites) {
    SCOPED_TRACE("failed at " + describe(site));
    RunResult r = run_untraced(
        sc.command_args(),
        {"-e", "trace=" + site.name, "-e",
         "inject=" + site.name + ":error=EIO:when=" + std::to_string(site.nth)});
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kDirSyncFailed);
    EXPECT_EQ(read_file(sc.target_path()), stored);
  }
}

std::string case_name(const ::testing::TestParamInfo<WriteCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(ProofWrites, ProofReplay, ::testing::ValuesIn(replayed_cases()),
                         case_name);

}  // namespace
