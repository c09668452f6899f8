// The CI script on a clone without the JSON conformance corpus beside it: it stops before
// installing or building anything, and names the missing prerequisite.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

using sorvik::testing::RunOptions;
using sorvik::testing::RunResult;
using sorvik::testing::TempDir;

TEST(CiRun, FailsEarlyWithoutTheCorpusBesideTheClone) {
  // Nothing beside the clone, then a shared directory without the corpus in it.
  for (bool with_shared : {false, true}) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "clone/.ci");
    std::filesystem::copy_file(SORVIK_SOURCE_DIR "/.ci/run", tmp / "clone/.ci/run");
    if (with_shared) std::filesystem::create_directories(tmp / "shared/jsontestsuite");

    RunOptions options;
    options.program = "/bin/bash";
    options.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "CI=true"};
    RunResult r = sorvik::testing::run({tmp / "clone/.ci/run"}, options);
    EXPECT_FALSE(r.signalled) << with_shared;
    EXPECT_EQ(r.status, 1) << with_shared;
    EXPECT_EQ(r.out, "") << with_shared;
    EXPECT_EQ(r.err,
              "missing prerequisite: the JSON conformance corpus "
              "../shared/jsontestsuite/test_parsing beside the clone (" +
                  tmp.path() + "/shared is absent or incomplete)\n")
        << with_shared;
    // Nothing was built in the clone.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp / "clone")) {
      names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{".ci"}) << with_shared;
  }
}

}  // namespace
