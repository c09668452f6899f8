#include <gtest/gtest.h>

#include "model/values.h"
#include "platform/json_value.h"

namespace sorvik::platform::json {
namespace {

TEST(JsonCompact, StringEscapes) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1b\x1f", 4), "\"\\u0000\\u0001\\u001b\\u001f\""},
      {"/\x7F\xC3\xA9\xE2\x80\xA8", "\"/\x7F\xC3\xA9\xE2\x80\xA8\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_compact(Value::string(c.in)), c.out) << c.in;
}

TEST(JsonCompact, KeyOrderAndNumbers) {
  Object o;
  // Byte order puts `""` first and `B` (uppercase) before every lowercase key. `a-1` sorts before
  // `ab` because `-` is below `b`.
  for (const char* k : {"b", "a-1", "ab", "a", "B", ""}) o.insert(k, Value::null());
  // Replacing a key keeps one entry for it, so `a` appears once, holding the largest u64.
  o.insert("a", Value::unsigned_int(UINT64_MAX));  // replaces
  Array arr;
  arr.push_back(Value::boolean(true));
  // 2^53+1 cannot be held exactly by a double, so this checks that unsigned values are printed
  // from the integer.
  arr.push_back(Value::unsigned_int(9007199254740993ULL));
  o.insert("z", Value::array(std::move(arr)));
  EXPECT_EQ(to_compact(Value::object(std::move(o))),
            "{\"\":null,\"B\":null,\"a\":18446744073709551615,\"a-1\":null,\"ab\":null,\"b\":null,"
            "\"z\":[true,9007199254740993]}");
  EXPECT_EQ(to_compact(Value::object({})), "{}");
  EXPECT_EQ(to_compact(Value::array({})), "[]");
}

// Record values list their keys alphabetically at every level. Unset detail fields become `null`,
// while an empty `note` stays the string `""`.
TEST(RecordValues, KeyOrder) {
  model::Live live;
  live.id = "r1";
  live.revision = 3;
  live.recorded_at_ms = 9007199254740993ULL;
  live.interaction = {"m", "a", {}};
  live.interaction.details.note = "";
  EXPECT_EQ(to_compact(model::record_to_value(live)),
            "{\"id\":\"r1\",\"interaction\":{\"actor\":\"a\",\"details\":{\"action\":null,"
            "\"artifact\":null,\"context\":null,\"interaction_date\":null,\"note\":\"\","
            "\"original\":null,\"portion\":null},\"material\":\"m\"},"
            "\"recorded_at_ms\":9007199254740993,\"revision\":3,\"schema_version\":1,"
            "\"status\":\"live\"}");
  EXPECT_EQ(to_compact(model::record_to_value(model::Deleted{1, "r1", 4})),
            "{\"id\":\"r1\",\"revision\":4,\"schema_version\":1,\"status\":\"deleted\"}");
  EXPECT_EQ(to_compact(model::mark_to_value({2, model::MarkState::None})),
            "{\"revision\":2,\"state\":\"none\"}");
}

}  // namespace
}  // namespace sorvik::platform::json

namespace sorvik::model {
namespace {

// The listing prints records through append_record_compact; it must match the value tree.
TEST(RecordValues, CompactTextEqualsTheValueTree) {
  // The records cover the largest revision and time, a material needing every kind of escape,
  // fully set details, a reset note beside a NUL-byte `original`, and a deleted record.
  std::vector<Record> records;
  Live live;
  live.id = "r-1";
  live.revision = UINT64_MAX;
  live.recorded_at_ms = kMaxRecordedAtMs;
  live.interaction = {"q\"b\\\n\x01\xC3\xA9", "a", {}};
  records.push_back(live);
  live.interaction.details = {"o", "2024-02-29", "", "p", "c\t", "n", "x/y"};
  records.push_back(live);
  live.interaction.details.note.reset();
  live.interaction.details.original = std::string("\0", 1);
  records.push_back(live);
  records.push_back(Deleted{1, "gone", 2});
  for (const Record& r : records) {
    std::string text;
    append_record_compact(text, r);
    EXPECT_EQ(text, platform::json::to_compact(record_to_value(r))) << text;
  }
}

}  // namespace
}  // namespace sorvik::model
