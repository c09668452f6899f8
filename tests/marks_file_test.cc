/*
 * Tests the marks file: `write_marks_pretty` writes two-space-indented JSON to a descriptor, and
 * `decode_marks` reads it back or explains why it can't. Written files must round-trip to equal
 * marks and rewrite to identical bytes, and every cut-off prefix must fail with an EOF error at
 * the cut. Layouts the writer never produces must still decode, and damaged files must give a
 * message ending in ` at line L column C`. `marks_file_text` captures writer output through a
 * temporary file, and `marks_equal` compares field by field.
 */
#include "model/marks_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "platform/json_reader.h"
#include "platform/posix.h"

namespace {

using namespace sorvik::model;

// The file content that write_marks_pretty gives for marks, final line feed included.
std::string marks_file_text(const Marks& marks) {
  // The writer takes a file descriptor, so a real temporary file stands in for the output.
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  int fd = fileno(f);
  EXPECT_TRUE(write_marks_pretty(fd, marks).ok());
  std::string out;
  ::lseek(fd, 0, SEEK_SET);
  EXPECT_TRUE(sorvik::platform::read_fd(fd, out).ok());
  std::fclose(f);
  // The writer ends after the closing brace with no final line feed, and this adds one. The cut
  // test relies on this by trimming it back off.
  return out + "\n";
}

Marks marks_of(std::initializer_list<std::pair<std::string, Mark>> entries) {
  Marks m;
  // Assigning through `materials[k]` means a repeated key in `entries` keeps the last mark.
  for (const auto& [k, v] : entries) m.materials[k] = v;
  return m;
}

bool marks_equal(const Marks& a, const Marks& b) {
  // Sizes are compared first, so the paired walk below never steps past the end of `b`.
  if (a.schema_version != b.schema_version || a.materials.size() != b.materials.size()) return false;
  // The walk compares both maps in step, so they are equal only when their keys come out in the
  // same order.
  for (auto i = a.materials.begin(), j = b.materials.begin(); i != a.materials.end(); ++i, ++j) {
    if (i->first != j->first || i->second.revision != j->second.revision || i->second.state != j->second.state) {
      return false;
    }
  }
  return true;
}

std::string decode_text(std::string_view bytes) {
  auto r = decode_marks(bytes);
  return r.ok() ? "ok" : r.error();
}

TEST(MarksFile, WritesTheStoredLayout) {
  struct Row {
    Marks marks;
    std::string expected;
  } rows[] = {
      {Marks{}, "{\n  \"schema_version\": 1,\n  \"materials\": {}\n}\n"},
      {marks_of({{"b", {1, MarkState::Focus}}, {"B", {2, MarkState::Later}}, {"a", {3, MarkState::None}},
                 {"ab", {18446744073709551615ULL, MarkState::Focus}}}),
       "{\n  \"schema_version\": 1,\n  \"materials\": {\n"
       "    \"B\": {\n      \"revision\": 2,\n      \"state\": \"later\"\n    },\n"
       "    \"a\": {\n      \"revision\": 3,\n      \"state\": \"none\"\n    },\n"
       "    \"ab\": {\n      \"revision\": 18446744073709551615,\n      \"state\": \"focus\"\n    },\n"
       "    \"b\": {\n      \"revision\": 1,\n      \"state\": \"focus\"\n    }\n  }\n}\n"},
      {marks_of({{"q\"b\\n\nt\x01 \xC3\xA9/", {1, MarkState::None}}}),
       "{\n  \"schema_version\": 1,\n  \"materials\": {\n"
       "    \"q\\\"b\\\\n\\nt\\u0001 \xC3\xA9/\": {\n      \"revision\": 1,\n      \"state\": \"none\"\n    }\n"
       "  }\n}\n"},
  };
  for (const Row& row : rows) {
    std::string text = marks_file_text(row.marks);
    EXPECT_EQ(text, row.expected) << row.expected;
    // Each expected text must also decode back to the marks it came from.
    auto back = decode_marks(text);
    ASSERT_TRUE(back.ok()) << text << back.error();
    EXPECT_TRUE(marks_equal(*back, row.marks)) << text;
  }
}

TEST(MarksFile, RewritesADecodedFileByteForByte) {
  // The fixed seed makes all 100 cases the same on every run.
  std::mt19937_64 rng(7);
  const char* const pieces[] = {"a", "B", "\"", "\\", "\n", "\x1F", "\xE6\xBC\xA2", "\xF0\x9F\x98\x80", " "};
  for (int n = 0; n < 100; ++n) {
    Marks marks;
    // Every tenth case writes schema version 2, so values other than 1 must round-trip too.
    marks.schema_version = n % 10 == 0 ? 2 : 1;
    std::size_t count = rng() % 6;
    for (std::size_t i = 0; i < count; ++i) {
      std::string ref;
      // References are built from zero to seven pieces that mix escapable bytes, multibyte
      // sequences and spaces. Equal references collapse into one entry.
      for (std::size_t len = rng() % 8; len > 0; --len) ref += pieces[rng() % std::size(pieces)];
      // About a third of the revisions use the full 64-bit range and the rest are 0 to 9. `rng() %
      // 3` covers the three states.
      marks.materials[ref] = Mark{rng() % 3 == 0 ? rng() : rng() % 10, static_cast<MarkState>(rng() % 3)};
    }
    std::string text = marks_file_text(marks);
    auto back = decode_marks(text);
    ASSERT_TRUE(back.ok()) << text << back.error();
    EXPECT_TRUE(marks_equal(*back, marks)) << text;
    // Writing the decoded marks again must give the same bytes, not just equal marks.
    EXPECT_EQ(marks_file_text(*back), text) << text;
  }
}

TEST(MarksFile, RefusesTheWriterFileCutAtEveryLength) {
  const std::string text = marks_file_text(
      marks_of({{"caf\xC3\xA9 \"q\"", {12, MarkState::Focus}}, {"z", {3, MarkState::None}}}));
  // `whole` drops the line feed that `marks_file_text` added, so every `len` below it cuts into
  // the JSON itself.
  const std::size_t whole = text.size() - 1;
  for (std::size_t len = 0; len < whole; ++len) {
    std::string cut = text.substr(0, len);
    std::string error = decode_text(cut);
    // Every prefix of the file must fail with one of the `EOF while parsing` messages.
    EXPECT_EQ(error.rfind("EOF while parsing ", 0), 0u) << cut << ": " << error;
    auto end = sorvik::platform::json::position_at(cut, len);
    std::string at = " at line " + std::to_string(end.line) + " column " + std::to_string(end.column);
    // The position must be the end of the cut text. `min` keeps `substr` in range if the message
    // were shorter than the suffix.
    EXPECT_EQ(error.substr(error.size() - std::min(error.size(), at.size())), at) << cut;
  }
  // The untrimmed writer output, without the added line feed, decodes cleanly.
  EXPECT_EQ(decode_text(text.substr(0, whole)), "ok") << text;
}

TEST(MarksFile, AcceptsWhatTheWriterNeverWrites) {
  // Both inputs must decode to these marks: an empty reference, revision 0 and schema version 2.
  Marks expected = marks_of({{"a", {1, MarkState::Focus}}, {"", {0, MarkState::Later}}});
  expected.schema_version = 2;
  std::string inputs[] = {
      "{\"materials\":{\"a\":{\"state\":\"focus\",\"revision\":1},\"\":{\"revision\":0,\"state\":\"later\"}},"
      "\"schema_version\":2}",
      " \r\n{ \"schema_version\" : 2 ,\t\"materials\" : { \"\" : { \"revision\" : 0 , \"state\" : \"later\" } ,"
      " \"\\u0061\" : { \"revision\" : 1 , \"state\" : \"fo\\u0063us\" } } } \n\t\r ",
  };
  for (const std::string& input : inputs) {
    auto r = decode_marks(input);
    ASSERT_TRUE(r.ok()) << input << r.error();
    EXPECT_TRUE(marks_equal(*r, expected)) << input;
  }
}

// Positions follow one rule. Missing fields and scalar type or value errors point just past the
// value, while a container of the wrong type points just before its opening bracket. With `mark`'s
// 37-byte prefix, `mark("{}")` gives column 39 after `{}`, but `mark("[1,\"none\"]")` gives column
// 37, before the `[`.
TEST(MarksFile, RefusesDamagedFilesWithTextAndPosition) {
  const std::string two = marks_file_text(marks_of({{"a", {1, MarkState::Focus}}, {"b", {2, MarkState::Later}}}));
  // Replaces the first match of `from` in the two-material file written above.
  auto swap = [&](std::string_view from, std::string_view to) {
    std::string s = two;
    std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  // Wraps `body` as the mark of reference `m` in an otherwise valid one-line file.
  auto mark = [](std::string_view body) {
    return "{\"schema_version\":1,\"materials\":{\"m\":" + std::string(body) + "}}";
  };
  struct Row {
    std::string input;
    std::string expected;
  } rows[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n", "EOF while parsing a value at line 2 column 0"},
      {swap("\"b\": {", "\"a\": {"), "duplicate material reference at line 12 column 3"},
      {mark("{\"revision\":1,\"state\":\"none\"},\"\\u006d\":{\"revision\":1,\"state\":\"none\"} ,\"n\":5"),
       "duplicate material reference at line 1 column 106"},
      {swap("  \"materials\"", "  \"extra\" : 1,\n  \"materials\""),
       "unknown field `extra`, expected `schema_version` or `materials` at line 3 column 10"},
      {swap("\"state\": \"later\"", "\"state\": \"later\",\n      \"note\": 1"),
       "unknown field `note`, expected `revision` or `state` at line 11 column 12"},
      {swap("  \"materials\"", "  \"schema_version\": 1,\n  \"materials\""),
       "duplicate field `schema_version` at line 3 column 18"},
      {swap("  \"materials\": {", "  \"materials\": {}, \"materials\" : {"),
       "duplicate field `materials` at line 3 column 31"},
      {swap("\"state\": \"later\"", "\"revision\": 3,\"state\": \"later\""),
       "duplicate field `revision` at line 10 column 16"},
      {swap("\"state\": \"later\"", "\"state\": \"later\", \"state\": \"x\""),
       "duplicate field `state` at line 10 column 31"},
      {swap("  \"schema_version\": 1,\n", ""), "missing field `schema_version` at line 12 column 1"},
      {"{\"schema_version\":1}", "missing field `materials` at line 1 column 20"},
      {"{}", "missing field `schema_version` at line 1 column 2"},
      {mark("{}"), "missing field `revision` at line 1 column 39"},
      {mark("{\"state\":\"none\"}"), "missing field `revision` at line 1 column 53"},
      {mark("{\"revision\":1}"), "missing field `state` at line 1 column 51"},
      {mark("{\"revision\":1,\"state\":\"Focus\"}"),
       "unknown variant `Focus`, expected one of `focus`, `later`, `none` at line 1 column 66"},
      {mark("{\"revision\":1,\"state\":\"\"}"),
       "unknown variant ``, expected one of `focus`, `later`, `none` at line 1 column 61"},
      {mark("{\"revision\":1,\"state\":1}"), "expected value at line 1 column 60"},
      {mark("{\"revision\":1,\"state\":{\"focus\":null}}"), "expected value at line 1 column 60"},
      {"{\"schema_version\":1,\"materials\":{\"m\":{\"revision\":1,\"state\":",
       "EOF while parsing a value at line 1 column 59"},
      {mark("[1,\"none\"]"), "invalid type: sequence, expected struct Mark at line 1 column 37"},
      {mark("5"), "invalid type: integer `5`, expected struct Mark at line 1 column 38"},
      {mark("{\"revision\":-1,\"state\":\"none\"}"), "invalid value: integer `-1`, expected u64 at line 1 column 51"},
      {mark("{\"revision\":1.0,\"state\":\"none\"}"),
       "invalid type: floating point `1.0`, expected u64 at line 1 column 52"},
      {mark("{\"revision\":\"1\",\"state\":\"none\"}"),
       "invalid type: string \"1\", expected u64 at line 1 column 52"},
      {"{\"schema_version\":1,\"materials\":[]}",
       "invalid type: sequence, expected unique material references at line 1 column 32"},
      {"{\"schema_version\":1,\"materials\":null}",
       "invalid type: null, expected unique material references at line 1 column 36"},
      {"{\"schema_version\":1,\"materials\":{}}", "ok"},
      {"[1,{}]", "invalid type: sequence, expected struct Marks at line 1 column 0"},
      {"\"marks\"", "invalid type: string \"marks\", expected struct Marks at line 1 column 7"},
      {"{\"schema_version\":4294967296,\"materials\":{}}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
      {"{\"schema_version\":-1,\"materials\":{}}", "invalid value: integer `-1`, expected u32 at line 1 column 20"},
      {"{\"schema_version\":true,\"materials\":{}}",
       "invalid type: boolean `true`, expected u32 at line 1 column 22"},
      {"{\"schema_version\":{},\"materials\":{}}", "invalid type: map, expected u32 at line 1 column 18"},
      {two + "x", "trailing characters at line 14 column 1"},
      {two + " \n\t", "ok"},
      // Syntax errors anywhere in the file.
      {"{\"schema_version\":1,", "EOF while parsing a value at line 1 column 20"},
      {"{\"schema_version\":", "EOF while parsing a value at line 1 column 18"},
      {"{\"schema_version\":1", "EOF while parsing an object at line 1 column 19"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"schema_ver", "EOF while parsing a string at line 1 column 12"},
      {"{\"schema_version\" 1}", "expected `:` at line 1 column 19"},
      {"{\"schema_version\":1 \"materials\":{}}", "expected `,` or `}` at line 1 column 21"},
      {"{\"schema_version\":1,}", "trailing comma at line 1 column 21"},
      {"{schema_version:1}", "key must be a string at line 1 column 2"},
      {"{\"schema_version\":01}", "invalid number at line 1 column 20"},
      {"{\"schema_version\":1e999}", "number out of range at line 1 column 23"},
      {"{\"schema_version\":nul}", "expected ident at line 1 column 22"},
      {"{\"schema_version\":1,\"materials\":{\"\\x\":{}}}", "invalid escape at line 1 column 36"},
      {"{\"schema_version\":1,\"materials\":{\"\xC3\":{}}}", "invalid unicode code point at line 1 column 36"},
      {"{\"schema_version\":1,\"materials\":{\"\t\":{}}}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 35"},
      {"{\"schema_version\":1,\"materials\":{\"\\uDD00\":{}}}",
       "lone leading surrogate in hex escape at line 1 column 40"},
      {"{\"schema_version\":1,\"materials\":{\"\\uD800x\":{}}}",
       "unexpected end of hex escape at line 1 column 41"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  // Error rows include the wording and position, and the two `ok` rows confirm that trailing white
  // space and an empty materials object are accepted.
  for (const Row& row : rows) EXPECT_EQ(decode_text(row.input), row.expected) << row.input;
}

}  // namespace
