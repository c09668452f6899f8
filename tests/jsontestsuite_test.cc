// The public JSON parsing conformance corpus, each file's bytes put in as the value of an
// unknown member of a record: accepted text must get as far as the member check, refused
// text must stop with a syntax error and its position.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "e2e_util.h"
#include "model/record_reader.h"
#include "platform/json_reader.h"

namespace {

const std::set<std::string> kSyntaxErrors = {
    "EOF while parsing a value",
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "trailing comma",
    "lone leading surrogate in hex escape",
    "unexpected end of hex escape",
    "recursion limit exceeded",
    "trailing characters",
};

constexpr std::string_view kUnknownX =
    "unknown field `x`, expected one of `schema_version`, `id`, `revision`, `recorded_at_ms`, "
    "`interaction`";

// The error of reading bytes alone as one JSON document, or "" when they are one.
std::string document_error(std::string_view bytes) {
  sorvik::platform::json::Reader r(bytes);
  sorvik::platform::json::Tree tree;
  if (!r.read_value(tree)) return r.error_message();
  return r.peek() == sorvik::platform::json::Reader::kEnd ? "" : "trailing characters";
}

TEST(JsonTestSuite, ParsesAsTheCorpusSays) {
  const std::filesystem::path dir = SORVIK_SOURCE_DIR "/../shared/jsontestsuite/test_parsing";
  if (!std::filesystem::is_directory(dir)) {
    SKIP_OR_FAIL_UNDER_CI("no corpus at " + dir.string());
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  int counted = 0;
  for (const auto& path : files) {
    std::string name = path.filename().string();
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string input = "{\"status\": \"live\", \"x\": " + bytes + "}";
    auto r = sorvik::model::decode_record(input);
    ASSERT_FALSE(r.ok()) << name;
    const sorvik::model::DecodeError& e = r.error();
    bool syntax = kSyntaxErrors.count(e.message) == 1 && e.line.has_value();
    bool reached_members = e.message == kUnknownX && !e.line.has_value();
    if (name[0] == 'y') {
      EXPECT_EQ(document_error(bytes), "") << name;
    }
    switch (name[0]) {
      case 'y':
        EXPECT_TRUE(reached_members) << name << ": " << e.display();
        break;
      case 'n':
        if (reached_members) {
          // The file closes the record object early ("{}}"): the member check runs before
          // the test for trailing bytes, so only the file read alone shows its fault.
          EXPECT_EQ(document_error(bytes), "trailing characters") << name;
        } else {
          EXPECT_TRUE(syntax) << name << ": " << e.display();
        }
        break;
      case 'i':
        EXPECT_TRUE(syntax || reached_members) << name << ": " << e.display();
        break;
      default:
        continue;
    }
    ++counted;
  }
  EXPECT_GT(counted, 300);
}

}  // namespace
