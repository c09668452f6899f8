// The CI check for Linux-only interfaces: which uses it reports, and which it takes as
// guarded by __linux__.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

using sorvik::testing::RunOptions;
using sorvik::testing::RunResult;
using sorvik::testing::TempDir;

// The source text with each "@" replaced by one of the names the check looks for, and each
// "%" by one of its paths. They are spelt in pieces here so that the check of this file
// finds none of them.
std::string with_names(const std::string& text) {
  const std::string name = std::string("pipe") + "2";
  const std::string path = std::string("/pr") + "oc/";
  std::string out;
  for (char c : text) {
    if (c == '@') {
      out += name;
    } else if (c == '%') {
      out += path;
    } else {
      out += c;
    }
  }
  return out;
}

TEST(CiCheckPortable, ReportsLinuxOnlyUsesOutsideALinuxGuard) {
  struct Case {
    const char* label;
    const char* source;
    const char* reported;  // "<line>: <name>" for each report, in order
  } cases[] = {
      {"unguarded", "int a;\nint b = @(p, 0);\n", "2: @\n"},
      {"two on a line", "@(a, 0); @(b, 0);\n", "1: @\n1: @\n"},
      {"path in a string", "const char* f = \"%self/fd\";\n", "1: %\n"},
      {"other names", "@x(); x@(); my_@(); int O_DIRECTORY;\n", ""},
      {"comments", "// @\nint a; /* @ */ int b;\n/*\n@\n*/ @(p, 0);\n", "5: @\n"},
      {"#if defined", "#if defined(__linux__)\n@(p, 0);\n#else\n@(p, 0);\n#endif\n@();\n",
       "4: @\n6: @\n"},
      {"#ifdef", "#ifdef __linux__\n@(p, 0);\n#endif\n", ""},
      {"#if __linux__ && more", "#if defined(__linux__) && !defined(X)\n@();\n#endif\n", ""},
      {"#if __linux__ || more", "#if defined(__linux__) || defined(__APPLE__)\n@();\n#endif\n",
       "2: @\n"},
      {"#else of not Linux", "#if !defined(__linux__)\n@();\n#else\n@();\n#endif\n", "2: @\n"},
      {"#elif after #ifndef", "#ifndef __linux__\nint a;\n#elif X\n@();\n#endif\n", ""},
      {"#elif other", "#ifdef __APPLE__\n@();\n#elif X\n@();\n#else\n@();\n#endif\n",
       "2: @\n4: @\n6: @\n"},
      {"nested", "#ifdef __linux__\n#ifdef X\n@();\n#else\n@();\n#endif\n@();\n#endif\n", ""},
      {"directive spacing", "#  if defined( __linux__ )\n@();\n#  endif\n", ""},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const std::string file = tmp / "source.cc";
    std::ofstream(file) << with_names(c.source);
    std::string expected;
    const std::string reported = with_names(c.reported);
    for (std::size_t at = 0; at < reported.size();) {
      const std::size_t end = reported.find('\n', at);
      expected += file + ":" + reported.substr(at, end - at) +
                  ": Linux-only, outside a __linux__ guard\n";
      at = end + 1;
    }

    RunOptions options;
    options.program = "/bin/bash";
    RunResult r = sorvik::testing::run({SORVIK_SOURCE_DIR "/.ci/check-portable", tmp.path()},
                                       options);
    EXPECT_FALSE(r.signalled) << c.label;
    EXPECT_EQ(r.status, expected.empty() ? 0 : 1) << c.label;
    EXPECT_EQ(r.out, expected) << c.label;
    EXPECT_EQ(r.err, "") << c.label;
  }
}

}  // namespace
