/*
 * Tests how command results are rendered. render_record_text turns a record's JSON value into an
 * indented block of lines. render_result chooses a layout from the members the result object
 * holds, and with its second argument true prints the result as one compact JSON line with keys in
 * byte order and a final line feed. Inputs come from record_to_value and mark_to_value, or from
 * hand-built objects whose members are missing or mistyped; these render as null, an empty id or
 * the epoch instead of failing.
 */
#include "main/render.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "model/record.h"
#include "model/values.h"

namespace {

using sorvik::cli::render_record_text;
using sorvik::cli::render_result;
using sorvik::cli::render_result_text;
using sorvik::model::Deleted;
using sorvik::model::Live;
using sorvik::model::Mark;
using sorvik::model::MarkState;
using sorvik::model::mark_to_value;
using sorvik::model::record_to_value;
using sorvik::platform::json::Array;
using sorvik::platform::json::Object;
using sorvik::platform::json::Value;

Live live(std::string id, std::uint64_t revision, std::uint64_t ms, std::string material,
          std::string actor) {
  Live r;
  r.id = std::move(id);
  r.revision = revision;
  r.recorded_at_ms = ms;
  r.interaction.material = std::move(material);
  r.interaction.actor = std::move(actor);
  return r;
}

// Builds a result object from key/value pairs, inserted in the order given.
Value result_of(std::initializer_list<std::pair<const char*, Value>> members) {
  Object o;
  for (const auto& [k, v] : members) o.insert(k, v);
  return Value::object(std::move(o));
}

// Returns the text after the 15-character prefix "  recorded-at: " up to the end of its line, so
// each case compares only the timestamp.
std::string recorded_at_line(std::uint64_t ms) {
  std::string text = render_record_text(record_to_value(live("r1", 1, ms, "m", "a")));
  auto start = text.find("  recorded-at: ");
  auto end = text.find('\n', start);
  return text.substr(start + 15, end - start - 15);
}

// Milliseconds become UTC text with trailing zeros trimmed from the fraction: 100 gives .1, 120
// gives .12, and 1000 gives whole seconds with no fraction. The rows cover the 2000 leap day and a
// 2100 date that follows 02-28. The last millisecond of year 9999 renders, and the next one,
// 253402300800000, gives "invalid timestamp".
TEST(RenderRecordedAt, Table) {
  struct Case {
    std::uint64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {5, "1970-01-01T00:00:00.005Z"},
      {100, "1970-01-01T00:00:00.1Z"},
      {120, "1970-01-01T00:00:00.12Z"},
      {123, "1970-01-01T00:00:00.123Z"},
      {999, "1970-01-01T00:00:00.999Z"},
      {1000, "1970-01-01T00:00:01Z"},
      {1001, "1970-01-01T00:00:01.001Z"},
      {951782400000, "2000-02-29T00:00:00Z"},
      {951868799999, "2000-02-29T23:59:59.999Z"},
      {4107542400000, "2100-03-01T00:00:00Z"},
      {1700000000000, "2023-11-14T22:13:20Z"},
      {253402300799000, "9999-12-31T23:59:59Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
      {253402300800000, "invalid timestamp"},
      {UINT64_MAX, "invalid timestamp"},
  };
  for (const Case& c : cases) EXPECT_EQ(recorded_at_line(c.ms), c.text) << c.ms;
}

// A string or negative recorded_at_ms renders as the epoch, the same as zero, instead of failing.
TEST(RenderRecordedAt, MissingOrMistypedShowsEpoch) {
  Value rec = record_to_value(live("r1", 1, 77, "m", "a"));
  rec.as_object().insert("recorded_at_ms", Value::string("5"));
  EXPECT_NE(render_record_text(rec).find("recorded-at: 1970-01-01T00:00:00Z\n"), std::string::npos);
  rec.as_object().insert("recorded_at_ms", Value::negative_int(-5));
  EXPECT_NE(render_record_text(rec).find("recorded-at: 1970-01-01T00:00:00Z\n"), std::string::npos);
}

// The header holds the id and revision. Material, actor and recorded-at always follow, and a
// detail appears only when it is set.
TEST(RenderRecord, LiveWithOneDetail) {
  Live r = live("r1", 2, 0, "m", "a");
  r.interaction.details.note = "n";
  EXPECT_EQ(render_record_text(record_to_value(r)),
            "r1 \xC2\xB7 revision 2\n"
            "  material: \"m\"\n"
            "  actor: \"a\"\n"
            "  recorded-at: 1970-01-01T00:00:00Z\n"
            "  note: \"n\"\n");
}

// 1500 ms renders as 01.5: one second and a trimmed fraction of 500 ms.
TEST(RenderRecord, NoDetailsGivesFourLines) {
  EXPECT_EQ(render_record_text(record_to_value(live("x_1-2", 1, 1500, "m", "a"))),
            "x_1-2 \xC2\xB7 revision 1\n"
            "  material: \"m\"\n"
            "  actor: \"a\"\n"
            "  recorded-at: 1970-01-01T00:00:01.5Z\n");
}

// Details print in key byte order, not in struct order, and the empty note still prints because it
// is set.
TEST(RenderRecord, EveryDetailInKeyOrder) {
  Live r = live("r1", 1, 0, "m", "a");
  auto& d = r.interaction.details;
  d.original = "o";
  d.interaction_date = "2024-01-02";
  d.action = "read";
  d.portion = "p";
  d.context = "c";
  d.note = "";
  d.artifact = "art";
  EXPECT_EQ(render_record_text(record_to_value(r)),
            "r1 \xC2\xB7 revision 1\n"
            "  material: \"m\"\n"
            "  actor: \"a\"\n"
            "  recorded-at: 1970-01-01T00:00:00Z\n"
            "  action: \"read\"\n"
            "  artifact: \"art\"\n"
            "  context: \"c\"\n"
            "  interaction_date: \"2024-01-02\"\n"
            "  note: \"\"\n"
            "  original: \"o\"\n"
            "  portion: \"p\"\n");
}

// Material, actor and details are quoted with JSON escapes, while the id is printed as it is.
TEST(RenderRecord, TextsEscapedIdPlain) {
  Live r = live("r1", 1, 0, "say \"hi\"\\", "line1\nline2\t\x01");
  r.interaction.details.context = "caf\xC3\xA9 / x";
  EXPECT_EQ(render_record_text(record_to_value(r)),
            "r1 \xC2\xB7 revision 1\n"
            "  material: \"say \\\"hi\\\"\\\\\"\n"
            "  actor: \"line1\\nline2\\t\\u0001\"\n"
            "  recorded-at: 1970-01-01T00:00:00Z\n"
            "  context: \"caf\xC3\xA9 / x\"\n");
}

// A deletion receipt renders as its header line alone, with a deleted marker.
TEST(RenderRecord, Deleted) {
  Deleted d;
  d.id = "gone";
  d.revision = 3;
  EXPECT_EQ(render_record_text(record_to_value(d)), "gone \xC2\xB7 revision 3 \xC2\xB7 deleted\n");
}

// Missing members show an empty id and null values. A numeric id also shows as empty, the status
// "deletedx" is not taken as deleted, and a string interaction is ignored.
TEST(RenderRecord, MissingMembersShowNullAndEmptyId) {
  EXPECT_EQ(render_record_text(Value::object(Object{})),
            " \xC2\xB7 revision null\n"
            "  material: null\n"
            "  actor: null\n"
            "  recorded-at: 1970-01-01T00:00:00Z\n");
  Value odd = result_of({{"id", Value::unsigned_int(4)},
                         {"interaction", Value::string("x")},
                         {"status", Value::string("deletedx")}});
  EXPECT_EQ(render_record_text(odd),
            " \xC2\xB7 revision null\n"
            "  material: null\n"
            "  actor: null\n"
            "  recorded-at: 1970-01-01T00:00:00Z\n");
}

// Values above 2^53 keep every digit in both the text and the JSON output, so they are not passed
// through a double.
TEST(RenderRecord, NumbersAboveTwoToThe53KeepAllDigits) {
  Live r = live("r1", 18446744073709551615ULL, 253402300799999ULL, "m", "a");
  std::string text = render_record_text(record_to_value(r));
  EXPECT_EQ(text.substr(0, text.find('\n')), "r1 \xC2\xB7 revision 18446744073709551615");
  Value add = result_of({{"operation", Value::string("add")},
                         {"record", record_to_value(r)},
                         {"replayed", Value::boolean(false)}});
  std::string line = render_result(add, true);
  EXPECT_NE(line.find("\"recorded_at_ms\":253402300799999,\"revision\":18446744073709551615,"),
            std::string::npos)
      << line;
}

// The replay line is added only when replayed is the boolean true; false, an absent member or the
// string "true" leave the body alone.
TEST(RenderResult, ReplayLineOnlyWhenTrue) {
  Value rec = record_to_value(live("r1", 1, 0, "m", "a"));
  const std::string body = render_record_text(rec);
  Value replayed = result_of({{"operation", Value::string("add")},
                              {"record", rec},
                              {"replayed", Value::boolean(true)}});
  EXPECT_EQ(render_result(replayed, false), body + "Existing result confirmed; no new write.\n");
  Value fresh = result_of({{"operation", Value::string("add")},
                           {"record", rec},
                           {"replayed", Value::boolean(false)}});
  EXPECT_EQ(render_result(fresh, false), body);
  Value edit = result_of({{"operation", Value::string("edit")}, {"record", rec}});
  EXPECT_EQ(render_result(edit, false), body);
  Value odd = result_of({{"record", rec}, {"replayed", Value::string("true")}});
  EXPECT_EQ(render_result(odd, false), body);
}

// The JSON form puts all keys, nested ones included, in byte order and ends with a single line
// feed.
TEST(RenderResult, ReplayedJsonIsOneLine) {
  Live r = live("r1", 1, 0, "m", "a");
  Value replayed = result_of({{"operation", Value::string("add")},
                              {"record", record_to_value(r)},
                              {"replayed", Value::boolean(true)}});
  EXPECT_EQ(render_result(replayed, true),
            "{\"operation\":\"add\",\"record\":{\"id\":\"r1\",\"interaction\":{\"actor\":\"a\","
            "\"details\":{\"action\":null,\"artifact\":null,\"context\":null,"
            "\"interaction_date\":null,\"note\":null,\"original\":null,\"portion\":null},"
            "\"material\":\"m\"},\"recorded_at_ms\":0,\"revision\":1,\"schema_version\":1,"
            "\"status\":\"live\"},\"replayed\":true}\n");
}

TEST(RenderResult, DeletedRmReplay) {
  Deleted d;
  d.id = "r1";
  d.revision = 2;
  Value rm = result_of({{"operation", Value::string("rm")},
                        {"record", record_to_value(d)},
                        {"replayed", Value::boolean(true)}});
  EXPECT_EQ(render_result(rm, false),
            "r1 \xC2\xB7 revision 2 \xC2\xB7 deleted\nExisting result confirmed; no new write.\n");
  EXPECT_EQ(render_result(rm, true),
            "{\"operation\":\"rm\",\"record\":{\"id\":\"r1\",\"revision\":2,\"schema_version\":1,"
            "\"status\":\"deleted\"},\"replayed\":true}\n");
}

// A list starts with its count line and then each record's block in array order; the JSON form
// keeps the array as it is.
TEST(RenderResult, List) {
  Value empty = result_of({{"records", Value::array(Array{})}});
  EXPECT_EQ(render_result(empty, false), "0 interaction(s)\n");
  EXPECT_EQ(render_result(empty, true), "{\"records\":[]}\n");

  Value a = record_to_value(live("b", 1, 2000, "m", "a"));
  Value b = record_to_value(live("a", 3, 1000, "m2", "a2"));
  Value two = result_of({{"records", Value::array(Array{a, b})}});
  EXPECT_EQ(render_result(two, false),
            "2 interaction(s)\n" + render_record_text(a) + render_record_text(b));
}

// Marks print in material key order. The material is quoted with escapes, followed by the quoted
// state and the revision, and the count line notes that cleared marks are included.
TEST(RenderResult, Marks) {
  Value empty = result_of({{"marks", Value::object(Object{})}});
  EXPECT_EQ(render_result(empty, false), "0 material mark(s), including cleared marks\n");
  EXPECT_EQ(render_result(empty, true), "{\"marks\":{}}\n");

  Object marks;
  marks.insert("m", mark_to_value(Mark{2, MarkState::None}));
  marks.insert("b \"q\"\n", mark_to_value(Mark{1, MarkState::Later}));
  marks.insert("a", mark_to_value(Mark{5, MarkState::Focus}));
  Value v = result_of({{"marks", Value::object(std::move(marks))}});
  EXPECT_EQ(render_result(v, false),
            "3 material mark(s), including cleared marks\n"
            "\"a\" \xC2\xB7 \"focus\" \xC2\xB7 revision 5\n"
            "\"b \\\"q\\\"\\n\" \xC2\xB7 \"later\" \xC2\xB7 revision 1\n"
            "\"m\" \xC2\xB7 \"none\" \xC2\xB7 revision 2\n");
}

TEST(RenderResult, Mark) {
  Value v = result_of({{"mark", mark_to_value(Mark{1, MarkState::Focus})},
                       {"material", Value::string("m")},
                       {"operation", Value::string("mark")}});
  EXPECT_EQ(render_result(v, false), "\"m\" \xC2\xB7 \"focus\" \xC2\xB7 revision 1\n");
  EXPECT_EQ(render_result(v, true),
            "{\"mark\":{\"revision\":1,\"state\":\"focus\"},\"material\":\"m\","
            "\"operation\":\"mark\"}\n");
  // An empty result object renders in the mark layout with null for each part.
  EXPECT_EQ(render_result(Value::object(Object{}), false),
            "null \xC2\xB7 null \xC2\xB7 revision null\n");
}

// A get result with no operation member still renders the deletion receipt line, with no replay
// line.
TEST(RenderResult, GetOfDeletionReceipt) {
  Deleted d;
  d.id = "r9";
  d.revision = 7;
  Value get = result_of({{"record", record_to_value(d)}});
  EXPECT_EQ(render_result(get, false), "r9 \xC2\xB7 revision 7 \xC2\xB7 deleted\n");
}

}  // namespace
