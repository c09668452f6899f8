// Many sorvik processes at once on one data directory: the lock on .lock turns each
// read-check-write into one step, so of the writers that name the same revision exactly one
// wins, and readers never see a half-made state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"
#include "platform/json_reader.h"

namespace {

using sorvik::testing::read_file;
using sorvik::testing::run_in;
using sorvik::testing::RunResult;
using sorvik::testing::sorvik_binary;
using sorvik::testing::TempDir;
namespace json = sorvik::platform::json;

// A sorvik process started without waiting for it; its output goes to two files.
struct Child {
  pid_t pid = -1;
  std::string out_path;
  std::string err_path;
};

// Builds argv with the sorvik binary first, gives the child only a fixed PATH as its environment,
// reads stdin from /dev/null, truncates stdout and stderr into <stem>.out and <stem>.err, then
// returns without waiting.
Child spawn(const std::vector<std::string>& args, const std::string& output_stem) {
  Child child;
  child.out_path = output_stem + ".out";
  child.err_path = output_stem + ".err";
  std::vector<std::string> argv_text{sorvik_binary()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The char pointers point into argv_text, which stays alive until after posix_spawn has copied
  // them.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string path_var = "PATH=/usr/bin:/bin";
  char* envp[] = {path_var.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, child.out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, child.err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // argv[0] is used as the path to run as it stands, with no PATH search; on failure pid is set to
  // -1, which callers assert against.
  if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// status stays -1 when the child did not exit normally or waitpid failed; signalled tells a killed
// child apart.
struct Ended {
  int status = -1;
  bool signalled = false;
  std::string out;
  std::string err;
};

Ended wait_for(const Child& child) {
  Ended ended;
  int wstatus = 0;
  // Retries when interrupted by a signal; any other waitpid failure returns the defaults with
  // empty output.
  while (::waitpid(child.pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return ended;
  }
  if (WIFEXITED(wstatus)) ended.status = WEXITSTATUS(wstatus);
  ended.signalled = WIFSIGNALED(wstatus);
  // Output is read only after the child is reaped, so the files are complete; a missing file
  // becomes "".
  ended.out = read_file(child.out_path).value_or("");
  ended.err = read_file(child.err_path).value_or("");
  return ended;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The number of records in one --json list output, or -1 when it is not one complete JSON
// object {"records": [...]} followed by a line feed.
long listed_count(const std::string& out) {
  // Requiring the trailing line feed rejects output cut off mid-write.
  if (out.empty() || out.back() != '\n') return -1;
  json::Reader reader(out);
  json::Tree tree;
  // Anything after the first value, such as two objects back to back, counts as malformed.
  if (!reader.read_value(tree) || reader.peek() != json::Reader::kEnd) return -1;
  // tree[0] is the root object and tree[1] its first member.
  if (tree.size() < 2 || tree[0].type != json::Type::kObject) return -1;
  const json::Node& records = tree[1];
  if (tree.key(records) != "records" || records.type != json::Type::kArray) return -1;
  // A node's end is the index just past its subtree, so the root and records ending together means
  // records is the root's only member.
  if (tree[0].end != records.end) return -1;  // a second member
  long count = 0;
  // k starts at the array's first element and jumps to each element's end, so nested nodes are
  // skipped and only direct elements are counted.
  for (std::size_t k = 2; k < records.end; k = tree[k].end) {
    if (tree[k].type != json::Type::kObject) return -1;
    ++count;
  }
  return count;
}

TEST(ProofRace, SixteenEditsOfOneRevisionOneWins) {
  constexpr int kWriters = 16;
  const auto started = std::chrono::steady_clock::now();
  TempDir tmp;
  const std::string dir = tmp / "data";
  // Adding r1 creates the data directory with its .lock file and gives r1 revision 1, which every
  // writer names.
  ASSERT_EQ(run_in(dir, {"add", "--id", "r1", "--material", "m", "--actor", "a"}).status, 0);

  // Hold the lock while the writers start, so that all of them wait on it together.
  int lock = ::open((dir + "/.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  // While this exclusive flock is held, each writer that takes the same lock blocks, so none can
  // finish yet.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  std::vector<Child> children;
  for (int i = 0; i < kWriters; ++i) {
    children.push_back(spawn({"--data-dir", dir, "edit", "--id", "r1", "--if-revision", "1",
                              "--note", "writer " + std::to_string(i)},
                             tmp / ("edit-" + std::to_string(i))));
    ASSERT_GT(children.back().pid, 0);
  }
  // The 200 ms give the children time to start and reach the lock; any writer that has ended by
  // then ran without it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int still_waiting = 0;
  for (const Child& c : children) {
    int wstatus = 0;
    // With WNOHANG, waitpid returns 0 for a child that is still running.
    if (::waitpid(c.pid, &wstatus, WNOHANG) == 0) ++still_waiting;
  }
  EXPECT_EQ(still_waiting, kWriters) << "a writer finished without the lock";
  ::close(lock);

  int winners = 0;
  std::string winning_note;
  for (int i = 0; i < kWriters; ++i) {
    Ended e = wait_for(children[static_cast<std::size_t>(i)]);
    ASSERT_FALSE(e.signalled) << i;
    // Only the first writer sees revision 1; each later one sees 2, exits with status 3 and writes
    // nothing to stdout.
    if (e.status == 0) {
      ++winners;
      winning_note = "writer " + std::to_string(i);
      EXPECT_NE(e.out.find("note: \"" + winning_note + "\""), std::string::npos) << e.out;
    } else {
      EXPECT_EQ(e.status, 3) << e.err;
      EXPECT_EQ(e.err,
                "sorvik: revision conflict: expected 1, current 2; read current state before "
                "retrying\n");
      EXPECT_EQ(e.out, "");
    }
  }
  EXPECT_EQ(winners, 1);
  RunResult got = run_in(dir, {"--json", "get", "--id", "r1"});
  EXPECT_EQ(got.status, 0);
  EXPECT_NE(got.out.find("\"note\":\"" + winning_note + "\""), std::string::npos) << got.out;
  // The trailing comma keeps a revision such as 20 from matching.
  EXPECT_NE(got.out.find("\"revision\":2,"), std::string::npos) << got.out;
  std::printf("[ proof    ] %d concurrent edits in %.2f s\n", kWriters, seconds_since(started));
}

TEST(ProofRace, TwelveFirstMarksOneWins) {
  constexpr int kMarkers = 12;
  constexpr int kRounds = 3;
  const auto started = std::chrono::steady_clock::now();
  TempDir tmp;
  // Each round uses its own state and its own fresh directory, so the rounds do not see each
  // other's marks.
  const char* states[kRounds] = {"focus", "later", "none"};
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // A data directory that does not exist yet: the markers also race to create it.
    const std::string dir = tmp / ("fresh-" + std::to_string(round) + "/a/data");
    std::vector<Child> children;
    for (int i = 0; i < kMarkers; ++i) {
      // --if-revision 0 requires that material m has no mark yet; the winner's mark gets revision
      // 1.
      children.push_back(spawn({"--data-dir", dir, "--json", "mark", "--material", "m",
                                "--state", states[round], "--if-revision", "0"},
                               tmp / ("mark-" + std::to_string(round) + "-" + std::to_string(i))));
      ASSERT_GT(children.back().pid, 0);
    }
    int winners = 0;
    for (const Child& c : children) {
      Ended e = wait_for(c);
      ASSERT_FALSE(e.signalled);
      if (e.status == 0) {
        ++winners;
        EXPECT_EQ(e.out, std::string("{\"mark\":{\"revision\":1,\"state\":\"") + states[round] +
                             "\"},\"material\":\"m\",\"operation\":\"mark\"}\n");
      } else {
        EXPECT_EQ(e.status, 3) << e.err;
        // With --json the error goes to stderr as a JSON object that also carries
        // current_revision.
        EXPECT_EQ(e.err,
                  "{\"current_revision\":1,\"error\":\"revision conflict: expected 0, current 1; "
                  "read current state before retrying\"}\n");
      }
    }
    EXPECT_EQ(winners, 1);
    RunResult marks = run_in(dir, {"--json", "marks"});
    EXPECT_EQ(marks.status, 0);
    // Exactly one mark, holding the state of this round, shows that no loser's mark was stored.
    EXPECT_EQ(marks.out, std::string("{\"marks\":{\"m\":{\"revision\":1,\"state\":\"") +
                             states[round] + "\"}}}\n");
  }
  std::printf("[ proof    ] %d rounds of %d concurrent first marks in %.2f s\n", kRounds,
              kMarkers, seconds_since(started));
}

TEST(ProofRace, EightAddersWhileListing) {
  constexpr int kAdders = 8;
  constexpr int kAddsEach = 25;
  constexpr int kListers = 3;
  const auto started = std::chrono::steady_clock::now();
  TempDir tmp;
  const std::string dir = tmp / "data";
  // Initialised without a record, so that every listing can run from the start.
  ASSERT_EQ(run_in(dir, {"mark", "--material", "x", "--state", "none", "--if-revision", "0"})
                .status,
            0);

  // Each adder decrements this once after its 25 adds; listers read it to decide on their last
  // listing.
  std::atomic<int> adders_left{kAdders};
  std::vector<std::vector<int>> add_status(kAdders);
  std::vector<std::vector<long>> counts(kListers);
  std::vector<std::string> lister_errors(kListers);

  std::vector<std::thread> threads;
  for (int w = 0; w < kAdders; ++w) {
    // Threads capture by reference, but each writes only its own slot of add_status, counts or
    // lister_errors, so they need no locking between them.
    threads.emplace_back([&, w] {
      for (int j = 0; j < kAddsEach; ++j) {
        // Each add is its own process; the eight adders run side by side.
        RunResult r = run_in(dir, {"add", "--id", "w" + std::to_string(w) + "-" + std::to_string(j),
                                   "--material", "m" + std::to_string(j), "--actor",
                                   "adder " + std::to_string(w)});
        // A killed run is recorded as -1 so it fails the later check for 0.
        add_status[static_cast<std::size_t>(w)].push_back(r.signalled ? -1 : r.status);
      }
      --adders_left;
    });
  }
  for (int l = 0; l < kListers; ++l) {
    threads.emplace_back([&, l] {
      // Keep listing until the adders are done, and once more after that.
      for (bool last = false; !last;) {
        // last is read before the listing starts, so the final listing begins after every adder
        // has finished and must see all records.
        last = adders_left.load() == 0;
        RunResult r = run_in(dir, {"--json", "list"});
        // A nonzero status, any stderr text or a signal counts as -1, the same as malformed
        // output.
        long n = r.status == 0 && r.err.empty() && !r.signalled ? listed_count(r.out) : -1;
        counts[static_cast<std::size_t>(l)].push_back(n);
        std::string& error = lister_errors[static_cast<std::size_t>(l)];
        // Only the first failure of each lister is kept, to report it.
        if (n < 0 && error.empty()) {
          error = "status " + std::to_string(r.status) + ": " + r.err + r.out;
        }
      }
    });
  }
  for (auto& t : threads) t.join();

  for (int w = 0; w < kAdders; ++w) {
    const std::vector<int>& statuses = add_status[static_cast<std::size_t>(w)];
    ASSERT_EQ(statuses.size(), static_cast<std::size_t>(kAddsEach));
    for (int j = 0; j < kAddsEach; ++j) {
      EXPECT_EQ(statuses[static_cast<std::size_t>(j)], 0) << "w" << w << "-" << j;
    }
  }
  std::size_t listings = 0;
  for (int l = 0; l < kListers; ++l) {
    const auto slot = static_cast<std::size_t>(l);
    EXPECT_EQ(lister_errors[slot], "");
    const std::vector<long>& seen = counts[slot];
    ASSERT_FALSE(seen.empty());
    listings += seen.size();
    // A lister's counts must never drop: each listing must contain every record an earlier listing
    // saw, and a half-written state would show as a lower count or as -1.
    for (std::size_t k = 1; k < seen.size(); ++k) {
      EXPECT_GE(seen[k], seen[k - 1]) << "lister " << l << " listing " << k;
    }
    // The last listing starts after all adds, so it must count 8 × 25 = 200 records.
    EXPECT_EQ(seen.back(), kAdders * kAddsEach);
  }

  RunResult all = run_in(dir, {"--json", "list"});
  EXPECT_EQ(listed_count(all.out), kAdders * kAddsEach);
  for (int w = 0; w < kAdders; ++w) {
    for (int j = 0; j < kAddsEach; ++j) {
      // Each record's id has the form w<adder>-<add>, for example "id":"w3-17", and every one of
      // the 200 must be listed.
      std::string id = "\"id\":\"w" + std::to_string(w) + "-" + std::to_string(j) + "\"";
      EXPECT_NE(all.out.find(id), std::string::npos) << id;
    }
  }
  std::printf("[ proof    ] %d adds by %d adders with %zu listings in %.2f s\n",
              kAdders * kAddsEach, kAdders, listings, seconds_since(started));
}

}  // namespace
