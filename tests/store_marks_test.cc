/*
 * Tests the mark and marks commands and the marks.json file they share. Each material has its own
 * revision, starting at 1 on the first mark, and a mark must name the current revision, where 0
 * means no entry yet. Materials are exact byte strings, kept in byte order in the file and in the
 * output. A damaged marks file stops mark, marks and a state-filtered list alike and is never
 * rewritten. marks_json writes stored files in compact form, and conflict builds the expected
 * conflict text.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "marks_list_support.h"
#include "store/command.h"

namespace sorvik::testing {
namespace {

using model::MarkState;
using store::ListCommand;
using store::MarkCommand;
using store::MarksCommand;

// The largest revision; a stored mark at this value cannot be raised.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

struct StoredMark {
  std::string material;
  std::uint64_t revision;
  std::string state;
};

// A marks file in compact JSON, which the reader takes like the pretty layout.
std::string marks_json(const std::vector<StoredMark>& marks, std::uint64_t schema = 1) {
  std::string out = "{\"schema_version\":" + std::to_string(schema) + ",\"materials\":{";
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (i) out += ',';
    platform::json::append_json_string(out, marks[i].material);
    out += ":{\"revision\":" + std::to_string(marks[i].revision) + ",\"state\":\"" +
           marks[i].state + "\"}";
  }
  return out + "}}";
}

MarkCommand mark(std::string material, MarkState state, std::uint64_t if_revision) {
  return MarkCommand{std::move(material), state, if_revision};
}

// Expected outcome text for a revision conflict, with the current revision repeated in the
// trailing brackets.
std::string conflict(std::uint64_t expected, std::uint64_t current) {
  return "error: revision conflict: expected " + std::to_string(expected) + ", current " +
         std::to_string(current) + "; read current state before retrying [current " +
         std::to_string(current) + "]";
}

TEST(StoreMarks, FirstMarkCreatesFileAtRevisionOne) {
  DataDir dir;
  // A new material needs if_revision 0 and is written at revision 1.
  EXPECT_EQ(outcome(dir.run(mark("m", MarkState::Focus, 0))),
            R"({"mark":{"revision":1,"state":"focus"},"material":"m","operation":"mark"})");
  // The stored file uses two-space indentation and ends with a newline, even though it was
  // produced from compact input.
  EXPECT_EQ(dir.read_file("marks.json"),
            "{\n  \"schema_version\": 1,\n  \"materials\": {\n    \"m\": {\n"
            "      \"revision\": 1,\n      \"state\": \"focus\"\n    }\n  }\n}\n");
  EXPECT_EQ(outcome(dir.run(mark("n", MarkState::Later, 0))),
            R"({"mark":{"revision":1,"state":"later"},"material":"n","operation":"mark"})");
  EXPECT_EQ(outcome(dir.run(MarksCommand{})),
            R"({"marks":{"m":{"revision":1,"state":"focus"},"n":{"revision":1,"state":"later"}}})");
}

// Each step runs on the state the steps before it left.
TEST(StoreMarks, RevisionsOfOneMaterial) {
  struct Step {
    const char* label;
    MarkCommand command;
    std::string expected;
  };
  // Steps share one directory, so each expected revision follows from the steps before it. Setting
  // none on a new material still creates an entry, and setting the same state again counts as a
  // change.
  const std::vector<Step> steps = {
      {"first mark must name revision 0", mark("m", MarkState::Focus, 1), conflict(1, 0)},
      {"none on a new material creates it", mark("m", MarkState::None, 0),
       R"({"mark":{"revision":1,"state":"none"},"material":"m","operation":"mark"})"},
      {"repeating a mark conflicts", mark("m", MarkState::None, 0), conflict(0, 1)},
      {"the same state again is a change", mark("m", MarkState::None, 1),
       R"({"mark":{"revision":2,"state":"none"},"material":"m","operation":"mark"})"},
      {"a stale revision conflicts", mark("m", MarkState::Focus, 1), conflict(1, 2)},
      {"a later revision conflicts", mark("m", MarkState::Focus, 3), conflict(3, 2)},
      {"the current revision is accepted", mark("m", MarkState::Later, 2),
       R"({"mark":{"revision":3,"state":"later"},"material":"m","operation":"mark"})"},
      {"cleared again, the entry stays", mark("m", MarkState::None, 3),
       R"({"mark":{"revision":4,"state":"none"},"material":"m","operation":"mark"})"},
  };
  DataDir dir;
  for (const Step& step : steps) {
    EXPECT_EQ(outcome(dir.run(step.command)), step.expected) << step.label;
  }
  EXPECT_EQ(outcome(dir.run(MarksCommand{})), R"({"marks":{"m":{"revision":4,"state":"none"}}})");
}

TEST(StoreMarks, ConflictOnFirstMarkWritesNothing) {
  DataDir dir;
  // A conflict on the first mark must not create marks.json.
  EXPECT_EQ(outcome(dir.run(mark("m", MarkState::Focus, 1))), conflict(1, 0));
  EXPECT_FALSE(dir.exists("marks.json"));
}

TEST(StoreMarks, MaterialsAreExactBytes) {
  DataDir dir;
  // These four materials differ only in case or blanks, and each starts at revision 1, so each
  // gets its own entry.
  for (const char* material : {"Book", "book", "book ", " book\t"}) {
    EXPECT_EQ(outcome(dir.run(mark(material, MarkState::Focus, 0))).rfind(
                  R"({"mark":{"revision":1,"state":"focus"},)", 0),
              0u)
        << '[' << material << ']';
  }
  auto result = dir.run(mark(" book\t", MarkState::Later, 1));
  EXPECT_EQ(outcome(result),
            R"({"mark":{"revision":2,"state":"later"},"material":" book\t","operation":"mark"})");
}

TEST(StoreMarks, ByteOrderInFileAndListing) {
  DataDir dir;
  // Byte order gives "B" (0x42), then "a", then "a b" (space 0x20 sorts before 'b'), "ab", "b",
  // and last "\xc3\xa9", whose first byte is 0xc3.
  for (const char* material : {"b", "ab", "a b", "B", "a", "\xc3\xa9"}) {
    ASSERT_TRUE(dir.run(mark(material, MarkState::Later, 0)).ok()) << material;
  }
  EXPECT_EQ(outcome(dir.run(MarksCommand{})),
            "{\"marks\":{\"B\":{\"revision\":1,\"state\":\"later\"},"
            "\"a\":{\"revision\":1,\"state\":\"later\"},"
            "\"a b\":{\"revision\":1,\"state\":\"later\"},"
            "\"ab\":{\"revision\":1,\"state\":\"later\"},"
            "\"b\":{\"revision\":1,\"state\":\"later\"},"
            "\"\xc3\xa9\":{\"revision\":1,\"state\":\"later\"}}}");
  std::string file = dir.read_file("marks.json").value_or("");
  std::vector<std::size_t> at;
  // Entries sit at four-space indentation; is_sorted on their offsets checks that the file keeps
  // the same byte order as the output.
  for (const char* key : {"\"B\"", "\"a\"", "\"a b\"", "\"ab\"", "\"b\"", "\"\xc3\xa9\""}) {
    at.push_back(file.find(std::string("    ") + key + ": {"));
    EXPECT_NE(at.back(), std::string::npos) << key;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << file;
}

TEST(StoreMarks, MarksWithoutFileIsEmpty) {
  DataDir dir;
  EXPECT_EQ(outcome(dir.run(MarksCommand{})), R"({"marks":{}})");
  EXPECT_FALSE(dir.exists("marks.json"));
}

TEST(StoreMarks, BlankMaterialRefusedBeforeMarksAreRead) {
  DataDir dir;
  dir.write_file("marks.json", "not json");
  // Unicode spaces count as blank too. The marks file holds "not json", so getting the blank error
  // proves the material is checked before marks.json is read.
  for (const char* material : {"", " ", "\t\n", "\xe3\x80\x80", "\xc2\xa0 "}) {
    EXPECT_EQ(outcome(dir.run(mark(material, MarkState::Focus, 0))),
              "error: material must not be blank")
        << '[' << material << ']';
  }
  EXPECT_EQ(dir.read_file("marks.json"), "not json");
}

TEST(StoreMarks, RevisionExhausted) {
  DataDir dir;
  // A stored revision of kMax: naming it gives "revision exhausted" rather than wrapping to 0, and
  // naming any other revision is still a conflict.
  const std::string stored = marks_json({{"m", kMax, "focus"}});
  dir.write_file("marks.json", stored);
  EXPECT_EQ(outcome(dir.run(mark("m", MarkState::Later, kMax))), "error: revision exhausted");
  EXPECT_EQ(outcome(dir.run(mark("m", MarkState::Later, kMax - 1))), conflict(kMax - 1, kMax));
  EXPECT_EQ(outcome(dir.run(mark("m", MarkState::Later, 0))), conflict(0, kMax));
  // None of the failures rewrites the file.
  EXPECT_EQ(dir.read_file("marks.json"), stored);
  // Exhaustion belongs to one material; the others go on.
  EXPECT_TRUE(dir.run(mark("n", MarkState::Later, 0)).ok());
}

TEST(StoreMarks, OtherEntriesKeptOnRewrite) {
  DataDir dir;
  // The two other entries must survive the rewrite with their own revisions and states.
  dir.write_file("marks.json", marks_json({{"a", 7, "none"}, {"c", 3, "later"}}));
  EXPECT_TRUE(dir.run(mark("b", MarkState::Focus, 0)).ok());
  EXPECT_EQ(outcome(dir.run(MarksCommand{})),
            R"({"marks":{"a":{"revision":7,"state":"none"},"b":{"revision":1,"state":"focus"},)"
            R"("c":{"revision":3,"state":"later"}}})");
}

// A damaged marks.json stops mark, marks and a state-filtered list alike, and is left as it is.
TEST(StoreMarks, DamagedMarksFile) {
  struct Case {
    const char* label;
    std::string content;
    std::string expected;  // "{marks}" stands for the path of marks.json
  };
  // Stored entries are checked in byte order of material, not file order, and the first failure
  // wins. " " sorts before "a", so the blank error shows first. "\xe3\x80\x80" sorts after "a", so
  // the revision 0 on "a" shows first.
  const std::vector<Case> cases = {
      {"schema 2", marks_json({}, 2), "unsupported marks schema"},
      {"schema 0", marks_json({{"m", 1, "focus"}}, 0), "unsupported marks schema"},
      {"revision 0", marks_json({{"m", 0, "focus"}}), "invalid stored mark revision 0"},
      {"empty reference", marks_json({{"", 1, "focus"}}), "stored material must not be blank"},
      {"blank reference", marks_json({{" \t", 1, "none"}}), "stored material must not be blank"},
      {"blank sorts before revision 0", marks_json({{"a", 0, "focus"}, {" ", 1, "focus"}}),
       "stored material must not be blank"},
      {"revision 0 sorts before blank",
       marks_json({{"\xe3\x80\x80", 1, "focus"}, {"a", 0, "focus"}}),
       "invalid stored mark revision 0"},
      {"empty file", "", "invalid storage {marks}: EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    DataDir dir;
    dir.write_file("marks.json", c.content);
    std::string expected = "error: " + c.expected;
    // Replaces the seven characters "{marks}" with the path of marks.json.
    if (auto at = expected.find("{marks}"); at != std::string::npos) {
      expected.replace(at, 7, dir.marks_path());
    }
    EXPECT_EQ(outcome(dir.run(mark("m", MarkState::Focus, 1))), expected) << c.label;
    EXPECT_EQ(outcome(dir.run(MarksCommand{})), expected) << c.label;
    EXPECT_EQ(outcome(dir.run(ListCommand{std::nullopt, std::nullopt, MarkState::None})), expected)
        << c.label;
    // A listing without a state filter does not read marks, so it succeeds with no records.
    EXPECT_EQ(outcome(dir.run(ListCommand{})), R"({"records":[]})") << c.label;
    EXPECT_EQ(dir.read_file("marks.json"), c.content) << c.label;
  }
}

TEST(StoreMarks, TrailingContentAfterDocument) {
  DataDir dir;
  // Trailing whitespace after the document is accepted; any other trailing character fails with a
  // parse position.
  dir.write_file("marks.json", marks_json({}) + " \n\t\r");
  EXPECT_EQ(outcome(dir.run(MarksCommand{})), R"({"marks":{}})");
  dir.write_file("marks.json", marks_json({}) + "\nx");
  std::string got = outcome(dir.run(MarksCommand{}));
  EXPECT_EQ(got.rfind("error: invalid storage " + dir.marks_path() +
                          ": trailing characters at line 2 column ",
                      0),
            0u)
      << got;
}

TEST(StoreMarks, MarksFileNotRegular) {
  DataDir dir;
  // A directory at the path of marks.json is refused by both reading and marking.
  std::filesystem::create_directory(dir.marks_path());
  const std::string expected = "error: expected a regular file: " + dir.marks_path();
  EXPECT_EQ(outcome(dir.run(MarksCommand{})), expected);
  EXPECT_EQ(outcome(dir.run(mark("m", MarkState::Focus, 0))), expected);
}

}  // namespace
}  // namespace sorvik::testing
