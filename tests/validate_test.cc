/*
 * Unit tests for the model validators: the ID rule, the blank-text check, the calendar-date check,
 * and whole interaction and record validation. The last two tests build tables of cases that break
 * more than one rule at once. Those cases fix which check runs first, because only the first
 * failure's message is reported.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/validate.h"

namespace sorvik::model {
namespace {

// Held as a std::string so the EXPECT_EQ below compares message text.
const std::string kIdMessage(kIdRuleMessage);

TEST(ValidateId, AcceptsAndRefuses) {
  // This list covers the edges of the length limit, which accepts 64 characters and refuses 65. It
  // also shows that reserved-looking names pass unless they match exactly: com0, lpt0, com10, bare
  // com and lpt, and names such as con1 or nul-x are all accepted.
  const std::string valid[] = {"a",    "0",     "-",     "_",     std::string(64, 'z'),
                               "com0", "lpt0",  "com10", "com",   "lpt",
                               "con1", "nul-x", "auxiliary", "abc-def_09"};
  for (const auto& id : valid) EXPECT_TRUE(validate_id(id).ok()) << id;

  // Each of these is refused with the one shared ID message: empty, too long, exact reserved names
  // in any case (even with an extension), separators, spaces, non-ASCII bytes, control characters
  // and an embedded NUL. The NUL case is built with an explicit length so it is not cut off at the
  // terminator.
  const std::string refused[] = {"",    std::string(65, 'z'), "con",  "prn",     "aux",
                                 "nul", "com1",  "com9",   "lpt1",  "lpt9",    "Con",
                                 "CON", "con.txt", "a.b",  "a/b",   "a b",     "caf\xC3\xA9",
                                 "a\n", std::string("a\0b", 3)};
  for (const auto& id : refused) {
    auto st = validate_id(id);
    ASSERT_FALSE(st.ok()) << id;
    EXPECT_EQ(st.error().message, kIdMessage) << id;
    EXPECT_FALSE(st.error().current_revision.has_value()) << id;
  }
}

TEST(RequireNotBlank, EveryWhiteSpaceCodePointIsBlank) {
  const char* white[] = {"\t",           "\n",           "\v",           "\f",
                         "\r",           " ",            "\xC2\x85",     "\xC2\xA0",
                         "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
                         "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
                         "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
                         "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                         "\xE3\x80\x80"};
  // Pins the entry count, so a dropped entry fails the test instead of silently shrinking
  // coverage.
  ASSERT_EQ(std::size(white), 25u);
  for (const char* w : white) {
    auto st = require_not_blank("material", w);
    ASSERT_FALSE(st.ok()) << w;
    EXPECT_EQ(st.error().message, "material must not be blank");
  }
  // The empty string also counts as blank, and the message begins with the field name exactly as
  // given, spaces included.
  auto empty = require_not_blank("stored material", "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "stored material must not be blank");
  EXPECT_FALSE(require_not_blank("actor", " \t\n\xE3\x80\x80 ").ok());
}

TEST(RequireNotBlank, LookAlikesAndTextAreNotBlank) {
  // These look empty but are not white space, so they pass, and white space around text does not
  // make it blank.
  const char* not_blank[] = {"\xE2\x80\x8B",  // zero width space
                             "\xEF\xBB\xBF",  // zero width no-break space
                             "\xE1\xA0\x8E",  // Mongolian vowel separator
                             " x ", "x", "\xC2\xA0y\xC2\xA0"};
  for (const char* v : not_blank) EXPECT_TRUE(require_not_blank("material", v).ok()) << v;
}

TEST(CalendarDate, Table) {
  // 2000 and 0000 are leap years and 1900 is not, so the century rule is applied. Years are
  // limited to four digits.
  const char* good[] = {"2024-02-29", "2000-02-29", "0000-02-29", "0000-01-01", "9999-12-31",
                        "2023-12-31", "2024-04-30"};
  for (const char* d : good) EXPECT_TRUE(is_calendar_date(d)) << d;
  // This list refuses impossible days and months, unpadded fields, other separators, signs,
  // surrounding spaces, a full-width digit and a five-digit year.
  const char* bad[] = {"2023-02-29", "1900-02-29", "2024-04-31", "2024-13-01", "2024-00-10",
                       "2024-01-00", "2024-1-01",  "2024-01-1",  "2024/01/01", "+2024-01-01",
                       "20240101",   " 2024-01-01", "2024-01-01 ", "",          "2024-01-32",
                       "２024-01-01", "2024-01-0a", "10000-01-01"};
  for (const char* d : bad) EXPECT_FALSE(is_calendar_date(d)) << d;
}

Interaction make_interaction(std::string material, std::string actor) {
  Interaction in;
  in.material = std::move(material);
  in.actor = std::move(actor);
  return in;
}

TEST(ValidateInteraction, OrderOfChecks) {
  struct Case {
    Interaction in;
    const char* message;  // nullptr: accepted
  };
  // This case has both a blank actor and a bad date, and it expects the actor message, so the
  // actor is checked before the date.
  Interaction bad_date = make_interaction("m", " ");
  bad_date.details.interaction_date = "2024-13-01";
  Interaction only_date = make_interaction("m", "a");
  only_date.details.interaction_date = "2024-13-01";
  Interaction empty_date = make_interaction("m", "a");
  // An empty date is refused rather than treated as absent.
  empty_date.details.interaction_date = "";
  // A blank note and an empty original are accepted, so these detail fields are not checked for
  // blankness.
  Interaction blank_note = make_interaction("m", "a");
  blank_note.details.note = "   ";
  blank_note.details.original = "";
  const Case cases[] = {
      {make_interaction(" ", "\t"), "material must not be blank"},
      {bad_date, "actor must not be blank"},
      {only_date, "interaction-date must be a calendar date YYYY-MM-DD"},
      {empty_date, "interaction-date must be a calendar date YYYY-MM-DD"},
      {make_interaction("m", "a"), nullptr},
      {blank_note, nullptr},
      {make_interaction(" padded ", "a"), nullptr},
  };
  for (const auto& c : cases) {
    auto st = validate_interaction(c.in);
    if (!c.message) {
      EXPECT_TRUE(st.ok()) << c.in.material;
    } else {
      ASSERT_FALSE(st.ok()) << c.message;
      EXPECT_EQ(st.error().message, c.message);
    }
  }
}

// Builds a record with the given ID and a valid interaction. The at_limit case shows that its
// default fields pass.
Live live_record(std::string id) {
  Live r;
  r.id = std::move(id);
  r.interaction = make_interaction("m", "a");
  return r;
}

TEST(ValidateRecord, OrderOfChecks) {
  struct Case {
    Record record;
    const char* requested;
    const char* message;  // nullptr: accepted
  };
  // kMaxRecordedAtMs itself is accepted and one millisecond more is refused.
  Live at_limit = live_record("a");
  at_limit.recorded_at_ms = kMaxRecordedAtMs;
  Live past_limit = live_record("a");
  past_limit.recorded_at_ms = kMaxRecordedAtMs + 1;
  Live rev0 = live_record("a");
  rev0.revision = 0;
  Live schema2 = live_record("a");
  schema2.schema_version = 2;
  Live blank = live_record("Bad");
  blank.interaction.material = " ";
  // This record has a blank actor and a late timestamp, and the actor message wins, so the
  // interaction is checked before the timestamp.
  Live blank_and_late = live_record("a");
  blank_and_late.interaction.actor = "";
  blank_and_late.recorded_at_ms = kMaxRecordedAtMs + 1;
  // A deletion at revision 1 is refused and one at revision 2 is accepted. del0_schema expects the
  // deletion message rather than the schema message, so the revision is checked first.
  Deleted del1{1, "a", 1};
  Deleted del2{1, "a", 2};
  Deleted del0_schema{2, "a", 0};
  const Case cases[] = {
      {at_limit, "a", nullptr},
      {past_limit, "a", "invalid recording timestamp"},
      {del1, "a", "invalid deletion revision"},
      {del2, "a", nullptr},
      {del0_schema, "a", "invalid deletion revision"},
      {live_record("b"), "a", "invalid schema, ID or revision in record a"},
      {live_record("Bad"), "a", kIdRuleMessage.data()},
      {blank, "a", kIdRuleMessage.data()},
      {rev0, "a", "invalid schema, ID or revision in record a"},
      {schema2, "a", "invalid schema, ID or revision in record a"},
      {blank_and_late, "a", "actor must not be blank"},
      {Deleted{2, "b", 5}, "a", "invalid schema, ID or revision in record a"},
  };
  for (const auto& c : cases) {
    auto st = validate_record(c.record, c.requested);
    // Labels each case by its ID and revision, so a failure shows which case failed.
    std::string label = record_id(c.record) + " rev " + std::to_string(record_revision(c.record));
    if (!c.message) {
      EXPECT_TRUE(st.ok()) << label;
    } else {
      ASSERT_FALSE(st.ok()) << label;
      EXPECT_EQ(st.error().message, c.message) << label;
      EXPECT_FALSE(st.error().current_revision) << label;
    }
  }
}

}  // namespace
}  // namespace sorvik::model
