/*
 * Tests decode_record, which turns record file text into a Record. It also tests read_record_file,
 * which checks that a path is a regular file, reads it into a reusable buffer and decodes it. Most
 * inputs are write_record_pretty output with one fragment edited by replaced, so each case differs
 * from a valid file by a single change. Failures are compared as displayed text: syntax and
 * status-tag errors carry a line and column, while errors from matching members to fields carry
 * none. Round-trip and truncation tests check that the reader accepts what the writer produces and
 * refuses every shorter prefix of it.
 */
#include "model/record_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "fault_support.h"
#include "model/file_probe.h"
#include "model/record_file.h"
#include "platform/json_reader.h"
#include "platform/posix.h"

namespace {

using namespace sorvik::model;

// The file content that write_record_pretty gives for record, final line feed included.
std::string record_file_text(const Record& record) {
  // Same write-rewind-read sequence as the writer tests; fclose at the end also closes fd.
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  int fd = fileno(f);
  EXPECT_TRUE(write_record_pretty(fd, record).ok());
  std::string out;
  ::lseek(fd, 0, SEEK_SET);
  EXPECT_TRUE(sorvik::platform::read_fd(fd, out).ok());
  std::fclose(f);
  // The writer stops at the closing brace; appending '\n' gives the file form, so the reader must
  // treat a final line feed as trailing whitespace.
  return out + "\n";
}

Live sample_live() {
  Live live;
  live.id = "a";
  live.revision = 1;
  // A nonzero timestamp makes a dropped or misread recorded_at_ms visible in comparisons.
  live.recorded_at_ms = 1700000000000;
  live.interaction.material = "m";
  live.interaction.actor = "x";
  return live;
}

Deleted sample_deleted() {
  Deleted d;
  d.id = "a";
  d.revision = 2;
  return d;
}

// Only the first occurrence is replaced. The EXPECT names the fragment when it is not found, so a
// change in the writer's layout shows up as a failed row.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// The decode error as shown, or "ok".
std::string decode_text(const std::string& bytes) {
  // Collapses success and failure into one string so table rows can compare both with a single
  // EXPECT_EQ.
  auto r = decode_record(bytes);
  return r.ok() ? "ok" : r.error().display();
}

// Comparing variant indexes first means a Live never equals a Deleted. The std::get calls on b are
// reached only after the indexes match, and interactions are compared with interaction_eq.
bool records_equal(const Record& a, const Record& b) {
  if (a.index() != b.index()) return false;
  if (const Live* la = std::get_if<Live>(&a)) {
    const Live& lb = std::get<Live>(b);
    return la->schema_version == lb.schema_version && la->id == lb.id &&
           la->revision == lb.revision && la->recorded_at_ms == lb.recorded_at_ms &&
           interaction_eq(la->interaction, lb.interaction);
  }
  const Deleted& da = std::get<Deleted>(a);
  const Deleted& db = std::get<Deleted>(b);
  return da.schema_version == db.schema_version && da.id == db.id && da.revision == db.revision;
}

// The field list the reader names for an unknown member of a live record; status is absent from it
// because it is the tag, not a field.
constexpr std::string_view kLiveList =
    "one of `schema_version`, `id`, `revision`, `recorded_at_ms`, `interaction`";

TEST(RecordReader, RefusesDamagedFilesWithTextAndPosition) {
  const std::string live = record_file_text(sample_live());
  const std::string deleted = record_file_text(sample_deleted());
  // An object left open after the key x, so nested can append a value and a closing brace.
  const std::string one_line = "{\"status\":\"live\",\"x\":";
  // Builds n '[' followed by n ']' as the value of x. With the record object itself, 126 arrays
  // make 127 levels and parse, failing only as an unknown field. 127 arrays hit the recursion
  // limit, reported at column one_line.size() + 127, which is the 127th '['.
  auto nested = [&](int n) {
    return one_line + std::string(static_cast<std::size_t>(n), '[') +
           std::string(static_cast<std::size_t>(n), ']') + "}";
  };
  struct Row {
    std::string input;
    std::string expected;
  } rows[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\n", "EOF while parsing a value at line 2 column 0"},
      {"{}", "missing field `status` at line 1 column 2"},
      {replaced(live, "  \"status\": \"live\",\n", ""), "missing field `status` at line 19 column 1"},
      {replaced(live, "\"live\"", "\"gone\""),
       "unknown variant `gone`, expected `live` or `deleted` at line 2 column 18"},
      {replaced(live, "\"live\"", "\"Live\""),
       "unknown variant `Live`, expected `live` or `deleted` at line 2 column 18"},
      {replaced(deleted, "\"deleted\"", "\"DELETED\""),
       "unknown variant `DELETED`, expected `live` or `deleted` at line 2 column 21"},
      {replaced(live, "\"live\"", "0"),
       "invalid type: integer `0`, expected variant identifier at line 2 column 13"},
      {replaced(live, "\"live\"", "null"),
       "invalid type: null, expected variant identifier at line 2 column 16"},
      {replaced(live, "\"live\"", "[\"live\"]"),
       "invalid type: sequence, expected variant identifier at line 2 column 12"},
      {replaced(live, "\"live\"", "{}"), "invalid type: map, expected variant identifier at line 2 column 12"},
      {replaced(deleted, "  \"schema_version\"", "  \"status\": \"live\",\n  \"schema_version\""),
       "duplicate field `status` at line 3 column 10"},
      {replaced(deleted, "  \"schema_version\"", "  \"status\"  :: ,\n  \"schema_version\""),
       "duplicate field `status` at line 3 column 12"},
      {"\xEF\xBB\xBF" + live, "expected value at line 1 column 1"},
      {"5", "invalid type: integer `5`, expected internally tagged enum Record at line 1 column 1"},
      {" \"live\"", "invalid type: string \"live\", expected internally tagged enum Record at line 1 column 7"},
      {"[\"live\"]", "invalid type: sequence, expected internally tagged enum Record at line 1 column 0"},
      {live + "x\n", "trailing characters at line 21 column 1"},
      {live + live, "trailing characters at line 21 column 1"},
      {nested(126), "unknown field `x`, expected " + std::string(kLiveList)},
      {nested(127), "recursion limit exceeded at line 1 column " + std::to_string(one_line.size() + 127)},
      // One row per syntax error text.
      {"{\"status\":\"live\",\"x\":[1", "EOF while parsing a list at line 1 column 23"},
      {"{\"status\":\"live\"", "EOF while parsing an object at line 1 column 16"},
      {"{\"status\":\"li", "EOF while parsing a string at line 1 column 13"},
      {"{\"status\" \"live\"}", "expected `:` at line 1 column 11"},
      {"{\"status\":\"live\",\"x\":[1 2]}", "expected `,` or `]` at line 1 column 25"},
      {"{\"status\":\"live\" \"id\":\"a\"}", "expected `,` or `}` at line 1 column 18"},
      {"{\"status\":\"live\",\"x\":tru}", "expected ident at line 1 column 25"},
      {"{\"status\":\"live\",\"x\":}", "expected value at line 1 column 22"},
      {"{\"status\":\"live\",\"x\":\"\\q\"}", "invalid escape at line 1 column 24"},
      {"{\"status\":\"live\",\"x\":01}", "invalid number at line 1 column 23"},
      {"{\"status\":\"live\",\"x\":1e400}", "number out of range at line 1 column 26"},
      {"{\"status\":\"live\",\"x\":\"\xFF\"}", "invalid unicode code point at line 1 column 23"},
      {"{\"status\":\"live\",\"x\":\"\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 23"},
      {"{\"status\":\"live\",1:2}", "key must be a string at line 1 column 18"},
      {"{\"status\":\"live\",}", "trailing comma at line 1 column 18"},
      {"{\"status\":\"live\",\"x\":\"\\uDC00\"}", "lone leading surrogate in hex escape at line 1 column 28"},
      {"{\"status\":\"live\",\"x\":\"\\uD800\"}", "unexpected end of hex escape at line 1 column 29"},
      // Stage 1 wins over field errors, which win over trailing bytes.
      {replaced(live, "\"material\": \"m\"", "\"material\": 5"),
       "invalid type: integer `5`, expected a string"},
      {replaced(replaced(live, "\"id\": \"a\"", "\"id\": 5"), "\"artifact\": null", "\"artifact\": nul"),
       "expected ident at line 18 column 0"},
      {replaced(live, "\"id\": \"a\"", "\"id\": 5") + "x", "invalid type: integer `5`, expected a string"},
      {replaced(live, "\"id\": \"a\"", "\"id\": 5") + "{\"status\": 1}",
       "invalid type: integer `5`, expected a string"},
  };
  // Each row prints its input on failure so the failing case can be found in the table.
  for (const Row& row : rows) EXPECT_EQ(decode_text(row.input), row.expected) << row.input;
}

// Every row here passes the syntax stage and fails while members are matched to fields. The rows
// show several rules. Integers are bounded by field width: schema_version accepts 4294967295 but
// not 4294967296, and any in-range version such as 7 is accepted. A fraction, an exponent or a
// value above 18446744073709551615 makes a floating point, so 1e0 shows as `1.0` and -0 as `-0.0`.
// A duplicate key is reported rather than the type of its second value. The renamed keys i and d
// keep the JSON well formed so the row reaches the field stage. Missing fields are reported as
// each object closes, inner objects first.
TEST(RecordReader, RefusesMembersThatDoNotFitWithoutPosition) {
  const std::string live = record_file_text(sample_live());
  const std::string deleted = record_file_text(sample_deleted());
  struct Row {
    std::string input;
    std::string expected;
  } rows[] = {
      {replaced(live, "  \"recorded_at_ms\": 1700000000000,\n", ""), "missing field `recorded_at_ms`"},
      {replaced(deleted, "\"revision\": 2", "\"revision\": 2, \"recorded_at_ms\": 1"),
       "unknown field `recorded_at_ms`, expected one of `schema_version`, `id`, `revision`"},
      {replaced(live, "\"id\": \"a\",", "\"id\": \"a\", \"extra\": {},"),
       "unknown field `extra`, expected " + std::string(kLiveList)},
      {replaced(live, "\"revision\": 1,", "\"revision\": 1, \"revision\": 1,"), "duplicate field `revision`"},
      {replaced(live, "\"note\": null", "\"note\": 5"), "invalid type: integer `5`, expected a string"},
      {replaced(live, "\"note\": null", "\"Note\": null"),
       "unknown field `Note`, expected one of `original`, `interaction_date`, `action`, `portion`, "
       "`context`, `note`, `artifact`"},
      {replaced(live, "\"note\": null", "\"note\": null, \"note\": \"n\""), "duplicate field `note`"},
      {replaced(live, "\"material\": \"m\"", "\"material\": null"), "invalid type: null, expected a string"},
      {replaced(live, "\"actor\": \"x\"", "\"actor\": \"x\\ty\\\"\\\\\\n\\r\\u0000\", \"actor\": 1"),
       "duplicate field `actor`"},
      {replaced(live, "\"id\": \"a\"", "\"id\": \"x\\ty\\\"\\\\\\n\\r\\u0000\\u0001\""), "ok"},
      {replaced(live, "\"id\": \"a\"", "\"id\": [\"a\"]"), "invalid type: sequence, expected a string"},
      {replaced(live, "\"id\": \"a\"", "\"id\": \"a\\\"\\t\\r\\n\\u0000\\\\\", \"id\": 1"),
       "duplicate field `id`"},
      {replaced(live, "\"revision\": 1", "\"revision\": \"a\\\"\\t\\r\\n\\u0000\\\\\""),
       "invalid type: string \"a\\\"\\t\\r\\n\\0\\\\\", expected u64"},
      {replaced(live, "\"revision\": 1", "\"revision\": true"), "invalid type: boolean `true`, expected u64"},
      {replaced(live, "\"revision\": 1", "\"revision\": {}"), "invalid type: map, expected u64"},
      {replaced(live, "\"schema_version\": 1", "\"schema_version\": 4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {replaced(live, "\"schema_version\": 1", "\"schema_version\": 4294967295"), "ok"},
      {replaced(live, "\"schema_version\": 1", "\"schema_version\": 7"), "ok"},
      {replaced(live, "\"revision\": 1", "\"revision\": -1"), "invalid value: integer `-1`, expected u64"},
      {replaced(live, "\"revision\": 1", "\"revision\": 1.0"), "invalid type: floating point `1.0`, expected u64"},
      {replaced(live, "\"revision\": 1", "\"revision\": 1e0"), "invalid type: floating point `1.0`, expected u64"},
      {replaced(live, "\"revision\": 1", "\"revision\": -0"), "invalid type: floating point `-0.0`, expected u64"},
      {replaced(live, "\"revision\": 1", "\"revision\": 1.5"), "invalid type: floating point `1.5`, expected u64"},
      {replaced(live, "\"revision\": 1", "\"revision\": 18446744073709551616"),
       "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {replaced(live, "\"recorded_at_ms\": 1700000000000", "\"recorded_at_ms\": 18446744073709551615"), "ok"},
      {replaced(live, "\"schema_version\": 1", "\"schema_version\": -9223372036854775808"),
       "invalid value: integer `-9223372036854775808`, expected u32"},
      {replaced(live, "  \"interaction\": {", "  \"interaction\": [], \"i\": {"),
       "invalid type: sequence, expected struct Interaction"},
      {replaced(live, "  \"interaction\": {", "  \"interaction\": \"x\", \"i\": {"),
       "invalid type: string \"x\", expected struct Interaction"},
      {replaced(live, "\"details\": {", "\"details\": null, \"d\": {"), "invalid type: null, expected struct Details"},
      {replaced(live, "\"details\": {", "\"details\": [], \"d\": {"), "invalid type: sequence, expected struct Details"},
      {replaced(live, "\"details\": {", "\"d\": {"),
       "unknown field `d`, expected one of `material`, `actor`, `details`"},
      {"{\"status\":\"live\",\"schema_version\":1,\"id\":\"a\",\"revision\":1,\"recorded_at_ms\":0,"
       "\"interaction\":{\"material\":\"m\",\"actor\":\"x\"}}",
       "missing field `details`"},
      {"{\"status\":\"live\",\"interaction\":{\"details\":{}}}", "missing field `material`"},
      {"{\"status\":\"live\"}", "missing field `schema_version`"},
      {"{\"status\":\"deleted\",\"schema_version\":1,\"id\":\"a\"}", "missing field `revision`"},
  };
  // Besides the text, each failure is checked to carry no line, which tells field errors apart
  // from syntax errors.
  for (const Row& row : rows) {
    EXPECT_EQ(decode_text(row.input), row.expected) << row.input;
    auto r = decode_record(row.input);
    if (!r.ok()) {
      EXPECT_FALSE(r.error().line.has_value()) << row.input;
    }
  }
}

TEST(RecordReader, AcceptsAnyOrderAndWhiteSpace) {
  Live expected = sample_live();
  // An empty note and a set original make the expected record distinguish absent details from
  // empty ones in every input form.
  expected.interaction.details.note = "";
  expected.interaction.details.original = "o";
  const std::string live = record_file_text(expected);
  std::string one_line =
      "{\"schema_version\":1,\"id\":\"a\",\"revision\":1,\"recorded_at_ms\":1700000000000,"
      "\"interaction\":{\"details\":{\"note\":\"\",\"original\":\"o\"},\"actor\":\"x\",\"material\":\"m\"},"
      "\"status\":\"live\"}";
  std::string crlf;
  // The same file with CRLF line ends; the carriage returns must be read as whitespace.
  for (char c : live) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string inputs[] = {
      live,
      one_line,
      crlf,
      live + " \t\r\n\n\n",
      replaced(live, "\"status\"", "\"st\\u0061tus\""),
      replaced(live, "\"material\": \"m\"", "\"m\\u0061terial\": \"\\u006d\""),
      replaced(live, "\"action\": null", "\"action\": null, \"x\": null") ,
  };
  // The bound k + 1 < size skips the last input, which adds an unknown key inside details and is
  // checked separately to be refused.
  for (std::size_t k = 0; k + 1 < std::size(inputs); ++k) {
    auto r = decode_record(inputs[k]);
    ASSERT_TRUE(r.ok()) << inputs[k] << r.error().display();
    EXPECT_TRUE(records_equal(*r, Record(expected))) << inputs[k];
  }
  EXPECT_EQ(decode_text(inputs[std::size(inputs) - 1]),
            "unknown field `x`, expected one of `original`, `interaction_date`, `action`, `portion`, "
            "`context`, `note`, `artifact`");
}

// Texts drawn from bytes that need escapes, control bytes, "/" and 0x7F, and multi-byte
// UTF-8 of every length.
std::string random_text(std::mt19937_64& rng) {
  // Because pieces are C strings, the one-byte NUL entry at index 15 reads as empty through +=.
  // The loop therefore appends '\0' directly for that index, and the index must stay in step with
  // the entry's position in the array.
  static const char* const pieces[] = {"a", "Z", " ", "\"", "\\", "/", "\x7F", "\t", "\n", "\r",
                                       "\b", "\f", "\x01", "\x1B", "\x1F", std::string_view("\0", 1).data(),
                                       "\xC3\xA9", "\xE6\xBC\xA2", "\xF0\x9F\x98\x80", "{", "}", "[", ":", ","};
  std::string out;
  // Lengths run from 0 to 39, so empty texts occur as well.
  std::size_t len = rng() % 40;
  for (std::size_t i = 0; i < len; ++i) {
    std::size_t k = rng() % std::size(pieces);
    if (k == 15) {
      out += '\0';
    } else {
      out += pieces[k];
    }
  }
  return out;
}

TEST(RecordReader, ReadsBackEveryRecordTheWriterWrites) {
  // A fixed seed makes every run draw the same 400 records, so a failure can be reproduced.
  std::mt19937_64 rng(20240601);
  auto number = [&] {
    // Zero and UINT64_MAX each come up for one draw in four, so the boundaries are exercised far
    // more often than uniform draws would allow.
    switch (rng() % 4) {
      case 0: return std::uint64_t{0};
      case 1: return std::numeric_limits<std::uint64_t>::max();
      default: return static_cast<std::uint64_t>(rng());
    }
  };
  for (int n = 0; n < 400; ++n) {
    Record record;
    // Every fifth record is a deletion receipt, given a random schema_version to check that the
    // full u32 range survives.
    if (n % 5 == 4) {
      Deleted d;
      d.id = random_text(rng);
      d.revision = number();
      d.schema_version = static_cast<std::uint32_t>(rng());
      record = d;
    } else {
      Live live;
      live.id = random_text(rng);
      live.revision = number();
      live.recorded_at_ms = number();
      live.interaction.material = random_text(rng);
      live.interaction.actor = random_text(rng);
      Details& d = live.interaction.details;
      for (std::optional<std::string>* field :
           {&d.original, &d.interaction_date, &d.action, &d.portion, &d.context, &d.note, &d.artifact}) {
        // Each detail is absent, empty or random text with one chance in three each, so absent and
        // empty are both compared after the round trip.
        switch (rng() % 3) {
          case 0: break;
          case 1: *field = ""; break;
          default: *field = random_text(rng);
        }
      }
      record = live;
    }
    std::string text = record_file_text(record);
    auto back = decode_record(text);
    ASSERT_TRUE(back.ok()) << text << back.error().display();
    EXPECT_TRUE(records_equal(*back, record)) << text;
    // Writing the decoded record again must give the same bytes, which checks that decoding loses
    // nothing the writer would show.
    EXPECT_EQ(record_file_text(*back), text) << text;
  }
}

TEST(RecordReader, RefusesTheWriterFileCutAtEveryLength) {
  Live live = sample_live();
  // Multi-byte UTF-8, escaped quotes, a tab and a control byte put cut points inside multi-byte
  // sequences and escapes. The reader must still report end of input there, not an invalid code
  // point or escape.
  live.interaction.material = "caf\xC3\xA9 \"q\" \xF0\x9F\x98\x80";
  live.interaction.details.note = "tab\there\x01";
  for (const Record& record : {Record(live), Record(sample_deleted())}) {
    const std::string text = record_file_text(record);
    // whole excludes the final line feed, so the prefix of length whole ends at the closing brace
    // and is the shortest valid text.
    const std::size_t whole = text.size() - 1;  // the closing brace ends the record
    for (std::size_t len = 0; len < whole; ++len) {
      std::string cut = text.substr(0, len);
      auto r = decode_record(cut);
      ASSERT_FALSE(r.ok()) << cut;
      EXPECT_EQ(r.error().message.rfind("EOF while parsing ", 0), 0u) << cut << ": " << r.error().display();
      auto end = sorvik::platform::json::position_at(cut, len);
      EXPECT_EQ(r.error().line, std::optional<std::size_t>(end.line)) << cut;
      EXPECT_EQ(r.error().column, end.column) << cut;
    }
    EXPECT_TRUE(decode_record(text.substr(0, whole)).ok()) << text;
  }
}

// Each test gets a fresh directory from mkdtemp, removed with its contents in TearDown.
class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sorvik-reader-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The file is written in binary mode so the bytes are stored unchanged. The ofstream is a
  // temporary, closed at the end of the statement, so the file is complete when the path is
  // returned.
  std::string put(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string dir_;
};

// The buffer starts with text longer than the later files, so a read that kept old bytes would
// fail to decode or decode the wrong record. A missing file is success with an empty optional, not
// an error. A smaller file is then read into the same buffer, and the overload without a buffer is
// tried too.
TEST_F(RecordFileTest, SettlesPresenceThenReadingThenContent) {
  std::string valid = put("a.json", record_file_text(sample_live()));
  std::string buffer = "left over from an earlier file, longer than the next one";

  auto absent = read_record_file(dir_ + "/b.json", buffer);
  ASSERT_TRUE(absent.ok()) << absent.error().message;
  EXPECT_FALSE(absent->has_value());

  auto got = read_record_file(valid, buffer);
  ASSERT_TRUE(got.ok()) << got.error().message;
  ASSERT_TRUE(got->has_value());
  EXPECT_TRUE(records_equal(**got, Record(sample_live())));

  std::string small = put("d.json", record_file_text(sample_deleted()));
  got = read_record_file(small, buffer);
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_TRUE(records_equal(**got, Record(sample_deleted())));
  got = read_record_file(valid);
  ASSERT_TRUE(got.ok() && got->has_value());

  // A directory and a symbolic link to a valid record are both refused as not regular files, so
  // the link is not followed. A path through a file gives only the ENOTDIR system text, while
  // decode failures carry the prefix "invalid storage" and the path.
  std::filesystem::create_directory(dir_ + "/dir.json");
  ASSERT_EQ(::symlink(valid.c_str(), (dir_ + "/link.json").c_str()), 0);
  struct Row {
    std::string path;
    std::string expected;
  };
  std::vector<Row> rows = {
      {dir_ + "/dir.json", "expected a regular file: " + dir_ + "/dir.json"},
      {dir_ + "/link.json", "expected a regular file: " + dir_ + "/link.json"},
      {valid + "/x.json", "Not a directory (os error 20)"},
      {put("empty.json", ""), "invalid storage " + dir_ + "/empty.json: EOF while parsing a value at line 1 column 0"},
      {put("x.json", "{\"status\":\"live\"}"), "invalid storage " + dir_ + "/x.json: missing field `schema_version`"},
  };
  // Some file systems (APFS) refuse names that are not UTF-8; the row needs one.
  const std::string bad = put("bad\xFF.json", "5");
  // The row is added only if the file with that name was really created. The expected message
  // spells the name with a different byte sequence from the one on disk.
  if (struct stat st {}; ::lstat(bad.c_str(), &st) == 0) {
    rows.push_back({bad, "invalid storage " + dir_ +
                             "/bad\xEF\xBF\xBD.json: invalid type: integer `5`, expected internally tagged enum Record at line 1 column 1"});
  }
  for (const Row& row : rows) {
    auto r = read_record_file(row.path, buffer);
    ASSERT_FALSE(r.ok()) << row.path;
    EXPECT_EQ(r.error().message, row.expected) << row.path;
    // No failure here is a revision conflict, so none may carry a current revision.
    EXPECT_FALSE(r.error().current_revision.has_value()) << row.path;
  }
  // regular_file_exists reports a missing path as false rather than as an error.
  EXPECT_EQ(regular_file_exists(valid).value(), true);
  EXPECT_EQ(regular_file_exists(dir_ + "/none").value(), false);
}

// The probe and the open are calls of the POSIX layer, where a test can fail them.
TEST_F(RecordFileTest, ProbeAndOpenFailuresAreTheSystemText) {
  std::string path = put("a.json", record_file_text(sample_live()));
  {
    // Fails the first stat with EACCES. The message must be the bare system text, with no path and
    // no "invalid storage" prefix, and each fault object lives only within its braces.
    sorvik::platform::FailNthCall fault(sorvik::platform::FaultOp::kStat, 1, EACCES);
    auto r = read_record_file(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Permission denied (os error 13)");
  }
  {
    // Fails the first open with EMFILE, after the stat has passed, so the open error is the one
    // reported.
    sorvik::platform::FailNthCall fault(sorvik::platform::FaultOp::kOpen, 1, EMFILE);
    auto r = read_record_file(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Too many open files (os error 24)");
  }
}

TEST_F(RecordFileTest, ReportsAnUnreadableFileWithTheSystemTextAlone) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  std::string path = put("a.json", record_file_text(sample_live()));
  // Mode 0 makes the open fail with EACCES for a non-root user; the message is the system text
  // alone.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  auto r = read_record_file(path);
  ASSERT_FALSE(r.ok()) << path;
  EXPECT_EQ(r.error().message, "Permission denied (os error 13)") << path;
}

}  // namespace
