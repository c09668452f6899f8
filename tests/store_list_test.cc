/*
 * Tests the listing of stored records: newest recorded time first with ties broken by id bytes,
 * filters on exact material, case-sensitive context substring and mark state, and the errors that
 * stray or damaged entries raise. Each test builds a DataDir, places records, marks and other
 * files with the support helpers, runs a command and compares the result as text. listed_ids
 * reduces a listing to its ids in order, so an ordering, a filter and a failure can each be
 * checked with one string. The last test checks the read loop that record files go through.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json_reader.h"
#include "marks_list_support.h"
#include "model/validate.h"
#include "store/command.h"
#include "store/list.h"

namespace sorvik::testing {
namespace {

using model::MarkState;
using store::GetCommand;
using store::ListCommand;
using store::ListFilter;

// The ids of a listing in list order, joined by ","; or "error: <message>".
std::string listed_ids(const model::Result<platform::json::Value>& result) {
  // A failed result becomes "error: " plus its message, so one string comparison covers both
  // success and failure.
  if (!result) return "error: " + result.error().message;
  std::string ids;
  for (const auto& record : result->get("records")->as_array()) {
    if (!ids.empty()) ids += ',';
    // A record can come back as raw JSON text or as a parsed value; raw text is parsed first so
    // that get("id") works either way.
    auto value = record.is_raw() ? platform::json::parse_value(record.as_raw())
                                 : platform::Expected<platform::json::Value, std::string>(record);
    ids += value->get("id")->as_string();
  }
  return ids;
}

// Builds a ListCommand from material, context and state filters in that order; an empty optional
// leaves that filter off.
ListCommand by(std::optional<std::string> material, std::optional<std::string> context,
               std::optional<MarkState> state) {
  return ListCommand{std::move(material), std::move(context), state};
}

TEST(StoreList, EmptyDirectory) {
  DataDir dir;
  // A fresh directory with no records gives an empty array, not an error.
  EXPECT_EQ(outcome(dir.run(ListCommand{})), R"({"records":[]})");
}

TEST(StoreList, OrderNewestFirstThenIdBytes) {
  DataDir dir;
  // These six ids share recorded time 100, so only their id bytes decide their order: "a" comes
  // before "a-1" because a prefix sorts first.
  for (const char* id : {"b", "ab", "a-1", "a", "a_", "a0"}) dir.put_record(live_record(id, 100));
  dir.put_record(live_record("zzz", 101));
  dir.put_record(live_record("0", 99));
  // The largest time here, so "big" is listed first; "zzz" at 101 comes next, then the six ties,
  // then "0" at 99.
  dir.put_record(live_record("big", 253402300799999));
  // '-' (0x2d) < '0' (0x30) < '_' (0x5f) < 'b' (0x62)
  EXPECT_EQ(listed_ids(dir.run(ListCommand{})), "big,zzz,a,a-1,a0,a_,ab,b,0");
}

TEST(StoreList, ManyRecordsInListOrder) {
  DataDir dir;
  std::vector<model::Live> records;
  // Because 37 and 300 share no factor, (i * 37) % 300 gives 300 distinct ids, r0 to r299. (i * 7)
  // % 11 gives only 11 times, so many records tie; for example, i = 1 gives r37 at time 7.
  for (int i = 0; i < 300; ++i) {
    records.push_back(
        live_record("r" + std::to_string((i * 37) % 300), static_cast<std::uint64_t>((i * 7) % 11)));
    dir.put_record(records.back());
  }
  // The expected order comes from list_order_less itself, so the test checks that the listing
  // applies that comparator across a large set, in whatever order the files are found.
  std::stable_sort(records.begin(), records.end(), [](const model::Live& a, const model::Live& b) {
    return store::list_order_less(a.recorded_at_ms, a.id, b.recorded_at_ms, b.id);
  });
  std::string expected;
  for (const auto& r : records) expected += (expected.empty() ? "" : ",") + r.id;
  EXPECT_EQ(listed_ids(dir.run(ListCommand{})), expected);
}

TEST(StoreList, ListOrderLess) {
  struct Case {
    const char* a_id;
    std::uint64_t a_ms;
    const char* b_id;
    std::uint64_t b_ms;
    bool a_first;
  };
  // Equal time and id must give false, as a strict ordering requires; the ~0ULL case shows that
  // the largest time still sorts first with no overflow.
  const std::vector<Case> cases = {
      {"a", 5, "a-1", 5, true},  {"a-1", 5, "ab", 5, true}, {"ab", 5, "b", 5, true},
      {"b", 5, "a", 5, false},   {"z", 6, "a", 5, true},    {"a", 5, "z", 6, false},
      {"a", 0, "a", 0, false},   {"x", ~0ULL, "x", 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store::list_order_less(c.a_ms, c.a_id, c.b_ms, c.b_id), c.a_first)
        << c.a_id << '@' << c.a_ms << " vs " << c.b_id << '@' << c.b_ms;
  }
}

TEST(StoreList, FilterMatches) {
  struct Case {
    const char* label;
    std::optional<std::string> context;
    ListFilter filter;
    MarkState state;
    bool matches;
  };
  // Material must match byte for byte. Context matches as a case-sensitive substring, and an empty
  // context filter matches an empty context but not a missing one. State must equal the state
  // passed in.
  const std::vector<Case> cases = {
      {"no filter", std::nullopt, {}, MarkState::Focus, true},
      {"material equal", "", {"book", {}, {}}, MarkState::None, true},
      {"material case differs", "", {"Book", {}, {}}, MarkState::None, false},
      {"material trailing space", "", {"book ", {}, {}}, MarkState::None, false},
      {"context inside", "see chapter two", {{}, "chapter", {}}, MarkState::None, true},
      {"context whole", "chapter", {{}, "chapter", {}}, MarkState::None, true},
      {"context case differs", "Chapter", {{}, "chapter", {}}, MarkState::None, false},
      {"context longer than record's", "chap", {{}, "chapter", {}}, MarkState::None, false},
      {"empty context filter, empty context", "", {{}, "", {}}, MarkState::None, true},
      {"empty context filter, no context", std::nullopt, {{}, "", {}}, MarkState::None, false},
      {"state equal", std::nullopt, {{}, {}, MarkState::Later}, MarkState::Later, true},
      {"state differs", std::nullopt, {{}, {}, MarkState::Focus}, MarkState::None, false},
      {"all three hold", "x", {"book", "x", MarkState::None}, MarkState::None, true},
      {"one of three fails", "x", {"book", "y", MarkState::None}, MarkState::None, false},
  };
  for (const Case& c : cases) {
    // Every record has material "book"; the mark state comes from c.state, given by the caller,
    // because list_filter_matches does not read marks.
    EXPECT_EQ(store::list_filter_matches(live_record("r", 1, "book", c.context), c.filter, c.state),
              c.matches)
        << c.label;
  }
}

// Five live records whose materials and contexts differ only by case, trailing blanks or absence,
// plus one deletion receipt. Marks are written only by the tests that call write_marks.
class StoreListFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.put_record(live_record("r1", 10, "Book", "chapter one"));
    dir_.put_record(live_record("r2", 20, "book", ""));
    dir_.put_record(live_record("r3", 30, "book ", std::nullopt));
    dir_.put_record(live_record("r4", 40, "paper", "Chapter two"));
    dir_.put_record(live_record("r5", 50, "site", "chapter"));
    dir_.put_record(deleted_record("d1"));
  }
  // Book is marked focus, book is marked later and paper is marked none.
  void write_marks() {
    // paper's mark was cleared; "book " and site have no entry.
    dir_.write_file("marks.json",
                    R"({"schema_version":1,"materials":{"Book":{"revision":1,"state":"focus"},)"
                    R"("book":{"revision":2,"state":"later"},)"
                    R"("paper":{"revision":3,"state":"none"}}})");
  }
  DataDir dir_;
};

TEST_F(StoreListFilters, Table) {
  write_marks();
  struct Case {
    const char* label;
    ListCommand command;
    std::string ids;
  };
  // A material with no marks entry counts as none, so "none" selects site (no entry), paper
  // (cleared) and "book " (no entry). "hapter" matches r5, r4 and r1, but r1's Book is marked
  // focus, which leaves r5 and r4. The empty context filter drops only r3, whose context is
  // absent.
  const std::vector<Case> cases = {
      {"no filter", {}, "r5,r4,r3,r2,r1"},
      {"material", by("book", {}, {}), "r2"},
      {"material with trailing space", by("book ", {}, {}), "r3"},
      {"material matches nothing", by("BOOK", {}, {}), ""},
      {"context", by({}, "chapter", {}), "r5,r1"},
      {"context case-sensitive", by({}, "Chapter", {}), "r4"},
      {"empty context", by({}, "", {}), "r5,r4,r2,r1"},
      {"context longer than any", by({}, "chapter one!", {}), ""},
      {"focus", by({}, {}, MarkState::Focus), "r1"},
      {"later", by({}, {}, MarkState::Later), "r2"},
      {"none: cleared and unmarked", by({}, {}, MarkState::None), "r5,r4,r3"},
      {"material and state", by("book", {}, MarkState::Later), "r2"},
      {"material and wrong state", by("book", {}, MarkState::Focus), ""},
      {"context and state", by({}, "hapter", MarkState::None), "r5,r4"},
      {"all three", by("Book", "one", MarkState::Focus), "r1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listed_ids(dir_.run(c.command)), c.ids) << c.label;
  }
}

TEST_F(StoreListFilters, StateWithoutMarksFile) {
  // With no marks.json, every material is none, so only the none filter matches anything, and
  // listing does not create the file.
  EXPECT_EQ(listed_ids(dir_.run(by({}, {}, MarkState::None))), "r5,r4,r3,r2,r1");
  EXPECT_EQ(listed_ids(dir_.run(by({}, {}, MarkState::Focus))), "");
  EXPECT_EQ(listed_ids(dir_.run(by({}, {}, MarkState::Later))), "");
  EXPECT_FALSE(dir_.exists("marks.json"));
}

TEST_F(StoreListFilters, DamagedMarksOnlyMatterToStateFilter) {
  // An unsupported schema fails a listing with a state filter, but a listing without a state
  // filter still succeeds.
  dir_.write_file("marks.json", R"({"schema_version":2,"materials":{}})");
  EXPECT_EQ(listed_ids(dir_.run(by({}, {}, MarkState::None))), "error: unsupported marks schema");
  EXPECT_EQ(listed_ids(dir_.run(by("book", "", {}))), "r2");
}

TEST(StoreList, ValuesAreRecordValues) {
  DataDir dir;
  // A quote in the material checks escaping. The value is compact JSON with sorted keys, and the
  // empty note stays "" while absent details are null.
  model::Live live = live_record("r", 1234, "m\"q", "c");
  live.revision = 3;
  live.interaction.details.note = "";
  dir.put_record(live);
  EXPECT_EQ(outcome(dir.run(ListCommand{})),
            R"({"records":[{"id":"r","interaction":{"actor":"agent","details":{"action":null,)"
            R"("artifact":null,"context":"c","interaction_date":null,"note":"","original":null,)"
            R"("portion":null},"material":"m\"q"},"recorded_at_ms":1234,"revision":3,)"
            R"("schema_version":1,"status":"live"}]})");
}

// Deletion receipts are left out of a listing, also when a state filter is set.
TEST(StoreList, ReceiptsNeverListed) {
  DataDir dir;
  dir.put_record(deleted_record("gone"));
  dir.put_record(deleted_record("also-gone"));
  EXPECT_EQ(outcome(dir.run(ListCommand{})), R"({"records":[]})");
  EXPECT_EQ(outcome(dir.run(by({}, {}, MarkState::None))), R"({"records":[]})");
}

TEST(StoreList, TemporaryFilesSkipped) {
  DataDir dir;
  for (const char* name : {".orvik-", ".orvik-Ab3xZ9", ".orvik-.json", ".orvik-anything at all"}) {
    dir.write_file(std::string("records/") + name, "partial");
  }
  std::filesystem::create_directory(dir.path("records/.orvik-dir"));
  EXPECT_EQ(outcome(dir.run(ListCommand{})), R"({"records":[]})");
  dir.put_record(live_record("a", 1));
  EXPECT_EQ(listed_ids(dir.run(ListCommand{})), "a");
  EXPECT_TRUE(dir.exists("records/.orvik-Ab3xZ9"));
}

// One stray entry fails every listing, also when the filters would exclude it.
TEST(StoreList, StrayEntries) {
  // Each case gets a fresh directory with one valid record, "keep", so any error comes from the
  // stray entry alone. Names without the exact ".json" suffix and without the ".orvik-" prefix are
  // unexpected. A stem that breaks the id rule reports that rule, and a non-regular entry named
  // like a record reports its path.
  enum Kind { kFile, kDir, kSymlink, kOtherId };
  struct Case {
    const char* label;
    std::string name;
    Kind kind;
    std::string content;
    std::string expected;  // "{path}" stands for <root>/records/<name>
  };
  const std::string id_rule = std::string(model::kIdRuleMessage);
  const std::vector<Case> cases = {
      {"prefix one byte short", ".orvik", kFile, "", "unexpected storage entry .orvik"},
      {"other prefix", ".orvikx-1", kFile, "", "unexpected storage entry .orvikx-1"},
      {"hidden file", ".DS_Store", kFile, "", "unexpected storage entry .DS_Store"},
      {"no suffix", "notes.txt", kFile, "", "unexpected storage entry notes.txt"},
      {"short name", "json", kFile, "", "unexpected storage entry json"},
      {"suffix in capitals", "a.JSON", kFile, "", "unexpected storage entry a.JSON"},
      {"byte after suffix", "a.json~", kFile, "", "unexpected storage entry a.json~"},
      {"subdirectory", "sub", kDir, "", "unexpected storage entry sub"},
      {"empty stem", ".json", kFile, "{}", id_rule},
      {"upper-case stem", "A.json", kFile, "{}", id_rule},
      {"dotted stem", "a.b.json", kFile, "{}", id_rule},
      {"device name stem", "con.json", kFile, "{}", id_rule},
      {"directory named like a record", "d.json", kDir, "", "expected a regular file: {path}"},
      {"symbolic link to a record", "s.json", kSymlink, "", "expected a regular file: {path}"},
      {"name not UTF-8", "\xff.json", kFile, "{}", "invalid record filename"},
      {"name not UTF-8, no suffix", "\xc3", kFile, "", "invalid record filename"},
      {"stored id differs", "other.json", kOtherId, "",
       "invalid schema, ID or revision in record other"},
  };
  for (const Case& c : cases) {
    DataDir dir;
    dir.put_record(live_record("keep", 1));
    const std::string path = dir.path("records/" + c.name);
    switch (c.kind) {
      case kFile:
        dir.write_file("records/" + c.name, c.content);
        break;
      case kOtherId:
        // Writes the record with id keep2 into other.json, so the stored id does not match the
        // file name.
        dir.put_record(live_record("keep2", 1), "other");
        break;
      case kDir:
        std::filesystem::create_directory(path);
        break;
      case kSymlink:
        std::filesystem::create_symlink(dir.path("records/keep.json"), path);
        break;
    }
    // Some file systems refuse names that are not UTF-8; nothing to list there.
    if (!dir.exists("records/" + c.name)) continue;
    std::string expected = "error: " + c.expected;
    // Replaces the six characters "{path}" with the full path of the stray entry.
    if (auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path);
    EXPECT_EQ(listed_ids(dir.run(ListCommand{})), expected) << c.label;
    // Filters that would exclude every record still fail, so entries are checked before any
    // filtering.
    EXPECT_EQ(listed_ids(dir.run(by("nothing", "nothing", MarkState::Focus))), expected) << c.label;
  }
}

// A damaged record fails the listing with the very message get gives for it.
TEST(StoreList, DamagedRecordFileAsGetReportsIt) {
  // None of these contents is a valid live record or receipt, and each reaches a different failure
  // point.
  const std::vector<std::string> contents = {"", "{", "[]", "{\"status\":\"live\"}", "null\n",
                                             "{\"status\":\"gone\"}"};
  for (const std::string& content : contents) {
    DataDir dir;
    dir.put_record(live_record("keep", 1));
    dir.write_file("records/bad.json", content);
    // The material filter would exclude the bad record, yet the listing still reports it.
    auto got = dir.run(by("keep", {}, {}));
    auto get = dir.run(GetCommand{"bad"});
    ASSERT_FALSE(get.ok()) << content;
    EXPECT_EQ(listed_ids(got), "error: " + get.error().message) << content;
    const std::string prefix = "invalid storage " + dir.path("records/bad.json") + ": ";
    // rfind(prefix, 0) == 0 is a starts-with test: the message must begin with "invalid storage
    // <path>: ".
    EXPECT_EQ(get.error().message.rfind(prefix, 0), 0u) << get.error().message;
  }
}

TEST(StoreList, InvalidStoredRecordFails) {
  DataDir dir;
  // The material consists of blanks only. Listing checks each stored record again, so a blank
  // material fails the whole listing.
  model::Live live = live_record("x", 1, "  ");
  dir.put_record(live);
  EXPECT_EQ(listed_ids(dir.run(ListCommand{})), "error: material must not be blank");
  model::Deleted receipt = deleted_record("y");
  receipt.revision = 1;
  // x.json is removed first, so that only the receipt's error can surface.
  std::filesystem::remove(dir.path("records/x.json"));
  dir.put_record(receipt);
  EXPECT_EQ(listed_ids(dir.run(ListCommand{})), "error: invalid deletion revision");
}

TEST(StoreList, ListingWritesNothing) {
  DataDir dir;
  dir.put_record(live_record("a", 1));
  dir.write_file("records/.orvik-leftover", "x");
  // A state filter makes the listing consult marks; afterwards the root must still hold only .lock
  // and records, so no marks.json was created.
  ASSERT_EQ(listed_ids(dir.run(by({}, {}, MarkState::None))), "a");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.root())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".lock", "records"}));
}

// A read may return less than the rest of a file before its end: the listing reads on
// until read returns 0. A socket that delivers one message per read stands in for such a
// file; the second row also fills the buffer, which then grows.
TEST(StoreList, ShortReadsStillReadTheWholeFile) {
#if defined(__linux__)
  // On a sequenced-packet socket each write is one message, and each read returns at most one
  // message, so read_to_end sees short reads before the end.
  struct Row {
    std::size_t buffer_size;
    std::vector<std::size_t> pieces;  // the sizes of the messages, in order
  } rows[] = {{64 * 1024, {1000, 8, 20000}}, {16, {16, 4080, 100}}};
  for (const Row& row : rows) {
    std::string whole;
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    for (std::size_t size : row.pieces) {
      // Each piece's fill letter depends on how much has been written before it, so pieces that
      // were dropped or reordered would not compare equal.
      const std::string piece(size, static_cast<char>('a' + whole.size() % 26));
      ASSERT_EQ(::write(fds[1], piece.data(), piece.size()), static_cast<ssize_t>(size));
      whole += piece;
    }
    ::close(fds[1]);
    std::string buffer(row.buffer_size, '\0');
    auto got = platform::read_to_end(fds[0], buffer);
    ::close(fds[0]);
    ASSERT_TRUE(got.ok()) << row.buffer_size;
    EXPECT_EQ(*got, whole.size()) << row.buffer_size;
    // Only the first *got bytes are compared, since the buffer may have grown beyond the data.
    EXPECT_TRUE(buffer.substr(0, *got) == whole) << row.buffer_size;
  }
#else
  GTEST_SKIP() << "needs a local socket that delivers one message per read (a sequenced-packet "
                  "socket pair), which only Linux offers";
#endif
}

}  // namespace
}  // namespace sorvik::testing
