/*
 * Tests the record commands add, get, edit and rm. Each record lives in one pretty-printed file
 * under records/ with mode 0600, its revision rises by one on each change, and rm leaves a
 * deletion receipt in its place. A repeated add or rm that matches what is stored is confirmed
 * without rewriting, while other clashes are conflicts that carry the current revision. The
 * StoreRecords fixture owns a temporary data directory and runs commands through run_command.
 * place writes files directly to set up states that commands cannot produce, such as a mismatched
 * id or an exhausted revision. Free-standing tests cover the id, clock, revision, path and
 * detail-edit helpers.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_util.h"
#include "fault_support.h"
#include "model/record_file.h"
#include "platform/json_value.h"
#include "store/records.h"
#include "store_test_support.h"

namespace sorvik::store_test {
namespace {

using sorvik::testing::read_file;
using sorvik::testing::TempDir;
using store::EditCommand;
using store::GetCommand;
using store::RmCommand;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// The exact message for any id that breaks the id rule.
constexpr char kIdRule[] =
    "id must contain 1..64 lowercase ASCII letters, digits, '-' or '_'; Windows device names are "
    "reserved";
constexpr char kEditNothing[] = "edit requires a field to set or --clear";

std::string conflict(std::uint64_t expected, std::uint64_t current) {
  return "revision conflict: expected " + std::to_string(expected) + ", current " +
         std::to_string(current) + "; read current state before retrying";
}
std::string id_used(const std::string& id, std::uint64_t revision) {
  return "ID " + id + " already used at revision " + std::to_string(revision) +
         "; get it before retrying; choose a new ID only for a new interaction";
}

// An initialised data directory and the commands run against it.
class StoreRecords : public ::testing::Test {
 protected:
  model::Result<platform::json::Value> run(store::CliCommand command) {
    return store::run_command(cli_for(t_.path(), std::move(command)));
  }
  std::string message(store::CliCommand command) { return outcome(run(std::move(command))); }
  // Runs the command and expects a conflict carrying current.
  void expect_conflict(store::CliCommand command, const std::string& text, std::uint64_t current,
                       const char* label) {
    auto r = run(std::move(command));
    ASSERT_FALSE(r.ok()) << label;
    EXPECT_EQ(r.error().message, text) << label;
    EXPECT_EQ(r.error().current_revision, current) << label;
  }
  // The file path for an id, built without applying the id rule.
  std::string path_of(const std::string& id) const { return t_.path() + "/records/" + id + ".json"; }
  // Gives "(none)" when the file can't be read, so a missing file fails the comparison instead of
  // matching an empty string.
  std::string file(const std::string& id) const { return read_file(path_of(id)).value_or("(none)"); }
  // Places a record file written by the record writer, as a past command would have.
  void place(const model::Record& record, const std::string& as_id) {
    ASSERT_EQ(::mkdir((t_.path() + "/records").c_str(), 0700) == 0 || errno == EEXIST, true);
    int fd = ::open(path_of(as_id).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(model::write_record_pretty(fd, record).ok());
    ASSERT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
  }
  // Creates record id at revision 1 with material "book" and actor "ann".
  std::uint64_t add(const std::string& id) {
    auto r = run(add_cmd(id));
    EXPECT_TRUE(r.ok()) << outcome(r);
    return r.ok() ? r->get("record")->get("recorded_at_ms")->as_unsigned() : 0;
  }
  // An edit with only an id and a revision, which changes nothing unless fields are added.
  EditCommand edit(const std::string& id, std::uint64_t if_revision) {
    EditCommand e;
    e.id = id;
    e.if_revision = if_revision;
    return e;
  }
  EditCommand edit_note(const std::string& id, std::uint64_t if_revision, std::string note) {
    EditCommand e = edit(id, if_revision);
    e.details.note = std::move(note);
    return e;
  }

  TempDir t_;
};

// Inode and modification time together; if both are unchanged, the file was neither replaced nor
// written again.
struct FileStamp {
  ino_t inode;
  timespec mtime;
};
// macOS names the modification-time field st_mtimespec; elsewhere it is st_mtim.
FileStamp stamp(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
#ifdef __APPLE__
  return {st.st_ino, st.st_mtimespec};
#else
  return {st.st_ino, st.st_mtim};
#endif
}
bool same(const FileStamp& a, const FileStamp& b) {
  return a.inode == b.inode && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// The exact stored text of a live record with material "book" and actor "ann". Keys appear in the
// order status, schema_version, id, revision, recorded_at_ms, interaction, and details_lines
// supplies the inner lines.
std::string live_file(const std::string& id, std::uint64_t revision, std::uint64_t at,
                      const std::string& details_lines) {
  return "{\n"
         "  \"status\": \"live\",\n"
         "  \"schema_version\": 1,\n"
         "  \"id\": \"" + id + "\",\n"
         "  \"revision\": " + std::to_string(revision) + ",\n"
         "  \"recorded_at_ms\": " + std::to_string(at) + ",\n"
         "  \"interaction\": {\n"
         "    \"material\": \"book\",\n"
         "    \"actor\": \"ann\",\n"
         "    \"details\": {\n" + details_lines +
         "    }\n"
         "  }\n"
         "}\n";
}
// All seven detail fields null, in the order the file keeps them.
const std::string kNoDetails =
    "      \"original\": null,\n"
    "      \"interaction_date\": null,\n"
    "      \"action\": null,\n"
    "      \"portion\": null,\n"
    "      \"context\": null,\n"
    "      \"note\": null,\n"
    "      \"artifact\": null\n";

TEST_F(StoreRecords, AddWritesTheRecordFileAndReturnsTheResult) {
  store::AddCommand c = add_cmd("r1", " book ", "ann");
  // The details are given in the file's order: original, interaction_date, action, portion,
  // context, note, artifact. An empty portion is stored as "", not null.
  c.details = {"said \"so\"", "2024-02-29", "read", "", "ctx", "n", "art"};
  auto r = run(c);
  ASSERT_TRUE(r.ok()) << outcome(r);
  const std::uint64_t at = r->get("record")->get("recorded_at_ms")->as_unsigned();
  EXPECT_EQ(file("r1"),
            "{\n"
            "  \"status\": \"live\",\n"
            "  \"schema_version\": 1,\n"
            "  \"id\": \"r1\",\n"
            "  \"revision\": 1,\n"
            "  \"recorded_at_ms\": " + std::to_string(at) + ",\n"
            "  \"interaction\": {\n"
            "    \"material\": \" book \",\n"
            "    \"actor\": \"ann\",\n"
            "    \"details\": {\n"
            "      \"original\": \"said \\\"so\\\"\",\n"
            "      \"interaction_date\": \"2024-02-29\",\n"
            "      \"action\": \"read\",\n"
            "      \"portion\": \"\",\n"
            "      \"context\": \"ctx\",\n"
            "      \"note\": \"n\",\n"
            "      \"artifact\": \"art\"\n"
            "    }\n"
            "  }\n"
            "}\n");
  // The result is compact JSON with sorted keys, and replayed is false for a new record.
  EXPECT_EQ(platform::json::to_compact(*r),
            "{\"operation\":\"add\",\"record\":{\"id\":\"r1\",\"interaction\":{\"actor\":\"ann\","
            "\"details\":{\"action\":\"read\",\"artifact\":\"art\",\"context\":\"ctx\","
            "\"interaction_date\":\"2024-02-29\",\"note\":\"n\",\"original\":\"said \\\"so\\\"\","
            "\"portion\":\"\"},\"material\":\" book \"},\"recorded_at_ms\":" +
                std::to_string(at) +
                ",\"revision\":1,\"schema_version\":1,\"status\":\"live\"},\"replayed\":false}");
  EXPECT_EQ(permissions(path_of("r1")), 0600);
}

TEST_F(StoreRecords, ReplayedAddConfirmsWithoutWriting) {
  const std::uint64_t at = add("r1");
  const FileStamp before = stamp(path_of("r1"));
  // An identical add returns the stored record with its original time and replayed true.
  auto again = run(add_cmd("r1"));
  ASSERT_TRUE(again.ok()) << outcome(again);
  EXPECT_TRUE(again->get("replayed")->as_bool());
  EXPECT_EQ(again->get("record")->get("recorded_at_ms")->as_unsigned(), at);
  EXPECT_EQ(again->get("record")->get("revision")->as_unsigned(), 1u);
  // An unchanged inode and mtime show the replay did not rewrite the file.
  EXPECT_TRUE(same(before, stamp(path_of("r1"))));
  EXPECT_EQ(file("r1"), live_file("r1", 1, at, kNoDetails));
}

TEST_F(StoreRecords, AddWithATakenIdIsAConflict) {
  add("r1");
  // A replay needs an exact match: an empty note where none was stored, a trailing blank in the
  // actor, or a change of case in the material makes it a conflict at the current revision.
  store::AddCommand empty_note = add_cmd("r1");
  empty_note.details.note = "";
  store::AddCommand other_actor = add_cmd("r1", "book", "ann ");
  store::AddCommand other_material = add_cmd("r1", "Book");
  expect_conflict(empty_note, id_used("r1", 1), 1, "note empty where absent before");
  expect_conflict(other_actor, id_used("r1", 1), 1, "actor with a trailing blank");
  expect_conflict(other_material, id_used("r1", 1), 1, "material in another case");

  store::AddCommand with_note = add_cmd("r2");
  with_note.details.note = "n";
  ASSERT_TRUE(run(with_note).ok());
  expect_conflict(add_cmd("r2"), id_used("r2", 1), 1, "note missing where given before");

  add("edited");
  ASSERT_TRUE(run(edit_note("edited", 1, "a")).ok());
  ASSERT_TRUE(run(edit_note("edited", 2, "b")).ok());
  // After two edits the record is at revision 3, and the conflict reports that.
  expect_conflict(add_cmd("edited"), id_used("edited", 3), 3, "edited record");

  add("gone");
  ASSERT_TRUE(run(RmCommand{"gone", 1}).ok());
  // A receipt takes the id too: rm raised it to revision 2.
  expect_conflict(add_cmd("gone"), id_used("gone", 2), 2, "removed record");
}

TEST_F(StoreRecords, AddChecksTheInteractionBeforeTheId) {
  struct Case {
    store::AddCommand command;
    // Each id here also breaks the id rule, so the material and actor errors show that the
    // interaction is checked first. "con" is refused as a reserved device name.
    const char* message;
  } cases[] = {
      {add_cmd("Bad", " \t"), "material must not be blank"},
      {add_cmd("Bad", "book", "\xe3\x80\x80"), "actor must not be blank"},
      {add_cmd("Bad"), kIdRule},
      {add_cmd("con"), kIdRule},
  };
  for (const Case& c : cases) EXPECT_EQ(message(c.command), c.message) << *c.command.id;
  store::AddCommand bad_date = add_cmd("Bad");
  // 2023 was not a leap year, so February 29 is refused.
  bad_date.details.interaction_date = "2023-02-29";
  EXPECT_EQ(message(bad_date), "interaction-date must be a calendar date YYYY-MM-DD");
  // No failed add leaves a file behind.
  EXPECT_TRUE(list_dir(t_.path() + "/records").empty());
}

TEST_F(StoreRecords, AddOverAnUnsoundStoredRecordFailsWithTheCheck) {
  // a.json holds a record whose id is "b", so the stored-record check fails before any replay or
  // conflict check.
  place(model::Live{1, "b", 1, 5, {"book", "ann", {}}}, "a");
  EXPECT_EQ(message(add_cmd("a")), "invalid schema, ID or revision in record a");
}

TEST_F(StoreRecords, AddWithoutIdGeneratesVersion4Ids) {
  auto first = run(add_cmd(std::nullopt));
  auto second = run(add_cmd(std::nullopt));
  ASSERT_TRUE(first.ok() && second.ok());
  const std::string a = first->get("record")->get("id")->as_string();
  const std::string b = second->get("record")->get("id")->as_string();
  EXPECT_NE(a, b);
  EXPECT_FALSE(second->get("replayed")->as_bool());
  // Both generated ids have files, listed here in sorted order; get accepting one shows that
  // generated ids pass the id rule.
  EXPECT_EQ(list_dir(t_.path() + "/records"), (std::vector<std::string>{
                                                  std::min(a, b) + ".json", std::max(a, b) + ".json"}));
  EXPECT_TRUE(run(GetCommand{a}).ok());
}

TEST(StoreRecordIds, NewRecordIdIsAVersion4Uuid) {
  for (int i = 0; i < 64; ++i) {
    auto id = store::new_record_id();
    ASSERT_TRUE(id.ok());
    const std::string& s = *id;
    ASSERT_EQ(s.size(), 36u) << s;
    for (std::size_t k = 0; k < s.size(); ++k) {
      // The 8-4-4-4-12 layout of lowercase hex digits, with hyphens at offsets 8, 13, 18 and 23.
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(s[k], '-') << s;
      } else {
        EXPECT_TRUE((s[k] >= '0' && s[k] <= '9') || (s[k] >= 'a' && s[k] <= 'f')) << s;
      }
    }
    // The version digit at offset 14 must be 4, and the variant digit at offset 19 one of 8, 9, a
    // or b.
    EXPECT_EQ(s[14], '4') << s;
    EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos) << s;
  }
}

TEST(StoreRecordIds, NowMsIsTheRealTimeClock) {
  auto ms = store::now_ms();
  ASSERT_TRUE(ms.ok());
  // Bounded below by a fixed past time in milliseconds and above by the model's largest recorded
  // time.
  EXPECT_GT(*ms, 1700000000000u);
  EXPECT_LE(*ms, model::kMaxRecordedAtMs);
}

TEST(StoreRecordRevision, CheckRevision) {
  // Arguments are current first, then expected; equal values pass.
  EXPECT_TRUE(store::check_revision(7, 7).ok());
  struct Case {
    std::uint64_t current, expected;
    const char* message;
  } cases[] = {
      {7, 6, "revision conflict: expected 6, current 7; read current state before retrying"},
      {kMax, 0,
       "revision conflict: expected 0, current 18446744073709551615; read current state before "
       "retrying"},
  };
  for (const Case& c : cases) {
    auto r = store::check_revision(c.current, c.expected);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().current_revision, c.current);
  }
}

TEST(StoreRecordPath, AppliesTheIdRule) {
  auto p = store::record_path("/d", "abc");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, "/d/records/abc.json");
  // Empty, upper-case, dotted, reserved device names and a slash are all refused with the same
  // id-rule message.
  for (const char* bad : {"", "A", "a.b", "con", "com1", "a/b"}) {
    auto r = store::record_path("/d", bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message, kIdRule) << bad;
  }
}

TEST_F(StoreRecords, GetReturnsLiveRecordsAndReceipts) {
  const std::uint64_t at = add("r1");
  EXPECT_EQ(message(GetCommand{"r1"}),
            "ok {\"record\":{\"id\":\"r1\",\"interaction\":{\"actor\":\"ann\",\"details\":{"
            "\"action\":null,\"artifact\":null,\"context\":null,\"interaction_date\":null,"
            "\"note\":null,\"original\":null,\"portion\":null},\"material\":\"book\"},"
            "\"recorded_at_ms\":" + std::to_string(at) +
                ",\"revision\":1,\"schema_version\":1,\"status\":\"live\"}}");
  ASSERT_TRUE(run(RmCommand{"r1", 1}).ok());
  const std::string receipt =
      "ok {\"record\":{\"id\":\"r1\",\"revision\":2,\"schema_version\":1,\"status\":\"deleted\"}}";
  EXPECT_EQ(message(GetCommand{"r1"}), receipt);
  EXPECT_EQ(message(GetCommand{"r1"}), receipt);
}

TEST_F(StoreRecords, GetRefusesBadIdsBeforeLookingAndNamesMissingOnes) {
  add("r1");
  for (const char* bad : {"R1", "r.1", "con", "com1"}) EXPECT_EQ(message(GetCommand{bad}), kIdRule) << bad;
  // 65 characters is one over the id length limit.
  EXPECT_EQ(message(GetCommand{std::string(65, 'a')}), kIdRule);
  // These look like device names but are not reserved, so they pass the id rule and are simply not
  // found.
  for (const char* id : {"com0", "lpt0", "com10"}) {
    EXPECT_EQ(message(GetCommand{id}), "record " + std::string(id) + " not found") << id;
  }
  place(model::Live{1, "b", 1, 5, {"book", "ann", {}}}, "a");
  EXPECT_EQ(message(GetCommand{"a"}), "invalid schema, ID or revision in record a");
}

TEST_F(StoreRecords, EditWithoutChangesFailsBeforeTheRecordIsRead) {
  // An edit with nothing to change fails before the id rule and before any lookup, so even a bad
  // or missing id gets kEditNothing.
  for (const char* id : {"Bad", "missing"}) EXPECT_EQ(message(edit(id, 1)), kEditNothing) << id;
}

TEST_F(StoreRecords, EditRaisesTheRevisionAndKeepsIdAndTime) {
  const std::uint64_t at = add("r1");
  EditCommand e = edit("r1", 1);
  // Setting the material to its current value still counts as an edit and raises the revision to
  // 2; the empty note is stored as "".
  e.material = "book";
  e.details.note = "";
  auto r = run(e);
  ASSERT_TRUE(r.ok()) << outcome(r);
  // Unlike add and rm, the edit result has only two keys and no replayed flag.
  EXPECT_EQ(r->as_object().size(), 2u);
  EXPECT_EQ(r->get("operation")->as_string(), "edit");
  const std::string with_empty_note =
      "      \"original\": null,\n"
      "      \"interaction_date\": null,\n"
      "      \"action\": null,\n"
      "      \"portion\": null,\n"
      "      \"context\": null,\n"
      "      \"note\": \"\",\n"
      "      \"artifact\": null\n";
  EXPECT_EQ(file("r1"), live_file("r1", 2, at, with_empty_note));

  EditCommand clear = edit("r1", 2);
  // Naming a field twice in the clear list is accepted.
  clear.clear = {"note", "note", "artifact"};
  ASSERT_TRUE(run(clear).ok());
  EXPECT_EQ(file("r1"), live_file("r1", 3, at, kNoDetails));
  clear.if_revision = 3;
  // Clearing details that are already absent still writes a new revision.
  ASSERT_TRUE(run(clear).ok()) << "clearing absent details still writes";
  EXPECT_EQ(file("r1"), live_file("r1", 4, at, kNoDetails));
}

TEST_F(StoreRecords, EditOfTheSameRevisionTwiceIsAConflict) {
  add("r1");
  ASSERT_TRUE(run(edit_note("r1", 1, "a")).ok());
  // Edit has no replay: repeating an edit at an old revision is a conflict.
  expect_conflict(edit_note("r1", 1, "a"), conflict(1, 2), 2, "repeated edit");
}

TEST_F(StoreRecords, EditFailuresLeaveTheRecordUnchanged) {
  const std::uint64_t at = add("r1");
  ASSERT_TRUE(run(edit_note("r1", 1, "n")).ok());
  const std::string stored = file("r1");
  EditCommand note_both = edit_note("r1", 2, "x");
  note_both.clear = {"note"};
  EditCommand date_both = edit("r1", 2);
  date_both.details.interaction_date = "2024-01-01";
  date_both.clear = {"interaction-date"};
  EditCommand two_both = edit_note("r1", 2, "x");
  two_both.details.original = "o";
  two_both.clear = {"note", "original"};
  EditCommand blank_material = edit("r1", 2);
  blank_material.material = "";
  EditCommand blank_actor = edit("r1", 2);
  blank_actor.actor = "\xc2\xa0";
  EditCommand bad_date = edit("r1", 2);
  bad_date.details.interaction_date = "2024-04-31";
  struct Case {
    const char* label;
    EditCommand command;
    // The set-and-clear check runs first and names the first clashing field in table order, so
    // "original" is reported before "note". It is followed by the blank and date checks, then the
    // id rule and the lookup.
    std::string message;
  } cases[] = {
      {"note set and cleared", note_both, "cannot set and clear note together"},
      {"date set and cleared", date_both, "cannot set and clear interaction-date together"},
      {"two set and cleared", two_both, "cannot set and clear original together"},
      {"empty material", blank_material, "material must not be blank"},
      {"blank actor", blank_actor, "actor must not be blank"},
      {"impossible date", bad_date, "interaction-date must be a calendar date YYYY-MM-DD"},
      {"unknown id", edit_note("nope", 1, "x"), "record nope not found"},
      {"bad id", edit_note("Nope", 1, "x"), kIdRule},
  };
  for (const Case& c : cases) EXPECT_EQ(message(c.command), c.message) << c.label;
  // A stale revision conflicts too, and none of these failures touches the stored file.
  expect_conflict(edit_note("r1", 1, "x"), conflict(1, 2), 2, "stale revision");
  EXPECT_EQ(file("r1"), stored);
  EXPECT_EQ(stored, live_file("r1", 2, at,
                              "      \"original\": null,\n"
                              "      \"interaction_date\": null,\n"
                              "      \"action\": null,\n"
                              "      \"portion\": null,\n"
                              "      \"context\": null,\n"
                              "      \"note\": \"n\",\n"
                              "      \"artifact\": null\n"));
}

TEST_F(StoreRecords, EditOfARemovedRecord) {
  add("r1");
  ASSERT_TRUE(run(edit_note("r1", 1, "a")).ok());
  ASSERT_TRUE(run(RmCommand{"r1", 2}).ok());
  // Naming the receipt's own revision reports that the record is deleted, with current revision 3.
  expect_conflict(edit_note("r1", 3, "x"), "record r1 is deleted", 3, "receipt's revision");
  expect_conflict(edit_note("r1", 2, "x"), conflict(2, 3), 3, "older revision");
}

TEST_F(StoreRecords, RevisionExhausted) {
  // A stored revision of kMax cannot be raised, so both edit and rm refuse it and leave the file
  // as it is.
  place(model::Live{1, "r1", kMax, 5, {"book", "ann", {}}}, "r1");
  const std::string stored = file("r1");
  EXPECT_EQ(message(edit_note("r1", kMax, "x")), "revision exhausted");
  EXPECT_EQ(message(RmCommand{"r1", kMax}), "revision exhausted");
  EXPECT_EQ(file("r1"), stored);
}

TEST_F(StoreRecords, RmWritesAReceiptAndConfirmsARepeat) {
  add("r1");
  ASSERT_TRUE(run(edit_note("r1", 1, "a")).ok());
  const std::string receipt_value =
      "{\"id\":\"r1\",\"revision\":3,\"schema_version\":1,\"status\":\"deleted\"}";
  // Removing at revision 2 writes a receipt at revision 3.
  EXPECT_EQ(message(RmCommand{"r1", 2}),
            "ok {\"operation\":\"rm\",\"record\":" + receipt_value + ",\"replayed\":false}");
  const std::string receipt_file =
      "{\n"
      "  \"status\": \"deleted\",\n"
      "  \"schema_version\": 1,\n"
      "  \"id\": \"r1\",\n"
      "  \"revision\": 3\n"
      "}\n";
  EXPECT_EQ(file("r1"), receipt_file);
  const FileStamp before = stamp(path_of("r1"));
  // Repeating rm with the same revision is replayed from the receipt without a new write.
  EXPECT_EQ(message(RmCommand{"r1", 2}),
            "ok {\"operation\":\"rm\",\"record\":" + receipt_value + ",\"replayed\":true}");
  EXPECT_TRUE(same(before, stamp(path_of("r1"))));
  // Every other revision, including the receipt's own 3, gets the "already deleted" conflict.
  for (std::uint64_t stale : {std::uint64_t{1}, std::uint64_t{3}, kMax}) {
    expect_conflict(RmCommand{"r1", stale}, "record r1 already deleted at revision 3", 3,
                    std::to_string(stale).c_str());
  }
  EXPECT_EQ(file("r1"), receipt_file);
}

TEST_F(StoreRecords, RmFailures) {
  add("r1");
  // Revision 0 is stale once the record exists at revision 1.
  expect_conflict(RmCommand{"r1", 0}, conflict(0, 1), 1, "stale revision");
  EXPECT_EQ(message(RmCommand{"nope", 1}), "record nope not found");
  EXPECT_EQ(message(RmCommand{"Nope", 1}), kIdRule);
}

TEST_F(StoreRecords, FailedWriteLeavesTheOldRecord) {
  const std::uint64_t at = add("r1");
  store::CliCommand writes[] = {edit_note("r1", 1, "x"), RmCommand{"r1", 1}};
  for (const store::CliCommand& c : writes) {
    // The first rename fails with EIO. The error text is the system message plus its number, and
    // the old file must stay in place.
    platform::FailNthCall fault(platform::FaultOp::kRename, 1, EIO);
    EXPECT_EQ(message(c), "Input/output error (os error 5)") << "command " << c.index();
  }
  EXPECT_EQ(file("r1"), live_file("r1", 1, at, kNoDetails));
  // Only r1.json remains, so neither failed write left a temporary file in records/.
  EXPECT_EQ(list_dir(t_.path() + "/records"), std::vector<std::string>{"r1.json"});
}

TEST(StoreDetailEdits, FollowTheTableInOrder) {
  model::Details d;
  d.original = "o";
  d.note = "n";
  store::DetailArgs v;
  v.action = "read";
  v.context = "";
  // Set fields are written, and "" is kept as a value; named fields are cleared. original, which
  // is neither set nor cleared, keeps its value.
  ASSERT_TRUE(store::apply_detail_edits(d, v, {"note", "portion"}).ok());
  EXPECT_EQ(d.original, "o");
  EXPECT_EQ(d.action, "read");
  EXPECT_EQ(d.context, "");
  EXPECT_FALSE(d.note.has_value());
  EXPECT_FALSE(d.portion.has_value());

  store::DetailArgs both;
  both.artifact = "a";
  both.portion = "p";
  auto r = store::apply_detail_edits(d, both, {"artifact", "portion"});
  ASSERT_FALSE(r.ok());
  // Both artifact and portion are set and cleared, but portion is named because it comes first in
  // the detail table. This error carries no current revision.
  EXPECT_EQ(r.error().message, "cannot set and clear portion together");
  EXPECT_FALSE(r.error().current_revision.has_value());
}

}  // namespace
}  // namespace sorvik::store_test
