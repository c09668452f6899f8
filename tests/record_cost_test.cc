// Record files whose members hold millions of small values, through the built binary: what
// reading one costs grows with the file's bytes, not with the number of values in it, so
// `get` and `list` still name the member that does not fit under an address-space limit of
// a few times the file's size.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "e2e_util.h"

namespace {

using sorvik::testing::run_in;
using sorvik::testing::RunResult;
using sorvik::testing::TempDir;

constexpr std::string_view kUnknownX =
    "unknown field `x`, expected one of `schema_version`, `id`, `revision`, `recorded_at_ms`, "
    "`interaction`";

// n copies of item, comma-separated, in brackets.
std::string array_of(std::string_view item, std::size_t n) {
  std::string out = "[";
  out.reserve(n * (item.size() + 1) + 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) out += ',';
    out += item;
  }
  out += ']';
  return out;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(RecordCost, LargeArraysCostMemoryInProportionToTheFile) {
  if (!sorvik::testing::kAddressSpaceLimits) {
    GTEST_SKIP() << "the address-space limit that shows the cost is enforced only on Linux";
  }
  if (sorvik::testing::kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer cannot start under an address-space limit; the release "
                    "build runs this test";
  }
  TempDir tmp;
  const std::string dir = tmp / "data";
  RunResult added = run_in(dir, {"add", "--id", "b", "--material", "m", "--actor", "x"});
  ASSERT_EQ(added.status, 0) << added.err;
  const std::string path = dir + "/records/b.json";

  constexpr std::size_t kValues = 4'000'000;
  const std::string zeros = array_of("0", kValues);
  struct Case {
    const char* label;
    std::string text;
    std::string message;
  } cases[] = {
      {"after status", "{\"status\":\"live\",\"x\":" + zeros + "}", std::string(kUnknownX)},
      {"before status", "{\"x\":" + zeros + ",\"status\":\"live\"}", std::string(kUnknownX)},
      {"inside a known member", "{\"status\":\"live\",\"interaction\":{\"material\":" + zeros + "}}",
       "invalid type: sequence, expected a string"},
      {"of objects", "{\"status\":\"live\",\"x\":" + array_of("{}", kValues / 2) + "}",
       std::string(kUnknownX)},
  };
  constexpr std::uint64_t kBase = 8u << 20;  // the program itself, its stack and its output
  for (const Case& c : cases) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.text;
      ASSERT_TRUE(out.good()) << c.label;
    }
    sorvik::testing::RunOptions options;
    options.address_space_limit = 5 * c.text.size() + kBase;
    for (const char* command : {"get", "list"}) {
      const std::string label = std::string(c.label) + ": " + command;
      RunResult r = command == std::string("get") ? run_in(dir, {"get", "--id", "b"}, options)
                                                  : run_in(dir, {"list"}, options);
      EXPECT_FALSE(r.signalled) << label << ": signal " << r.signal;
      EXPECT_EQ(r.status, 1) << label;
      EXPECT_EQ(r.out, "") << label;
      EXPECT_EQ(r.err.rfind("sorvik: invalid storage ", 0), 0u) << label << ": " << r.err;
      EXPECT_TRUE(ends_with(r.err, "/records/b.json: " + c.message + "\n")) << label << ": " << r.err;
    }
  }
}

}  // namespace
