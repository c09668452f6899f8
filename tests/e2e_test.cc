// The built program end to end: whole command lines in a fresh data directory, with the
// exact standard output, standard error and exit status of each.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"
#include "platform/io_error.h"

namespace {

using sorvik::testing::read_file;
using sorvik::testing::run;
using sorvik::testing::run_in;
using sorvik::testing::RunOptions;
using sorvik::testing::RunResult;
using sorvik::testing::StdoutMode;
using sorvik::testing::TempDir;

// Separator printed between the fields of a text summary, as between 'r1' and 'revision 1'.
constexpr const char* kDot = " \xC2\xB7 ";
// These messages are compared verbatim, each wrapped by line() or object() for text or JSON mode.
constexpr const char* kNoDataDir =
    "--data-dir is required; choose a private directory outside the public checkout";
constexpr const char* kNotInitialized =
    "data directory is not initialized; add a record or mark a material first";
// Unlike the other messages, this one is spelt out whole, with its prefix and newline, and
// compared as it stands.
constexpr const char* kBrokenPipeLine =
    "sorvik: output failed: Broken pipe (os error 32); the operation may have committed; "
    "read current state before retrying\n";

// The recorded_at_ms of a stored live record, read from its file.
std::uint64_t stored_ms(const std::string& data_dir, const std::string& id) {
  // Returns 0 when the file or the key is missing, so fill still produces text and the comparison
  // reports the mismatch instead of an exception. The key has a space after the colon, which fits
  // the stored file rather than the compact JSON the program prints.
  auto text = read_file(data_dir + "/records/" + id + ".json");
  if (!text) return 0;
  const std::string key = "\"recorded_at_ms\": ";
  auto at = text->find(key);
  if (at == std::string::npos) return 0;
  // stoull reads the digits and stops at the first non-digit, such as the comma that follows.
  return std::stoull(text->substr(at + key.size()));
}

// RFC 3339 UTC text of ms, built with the C library independently of the program.
std::string rfc3339(std::uint64_t ms) {
  // For example, ms 1500 gives secs 1 and frac 500. The '.500' is trimmed to '.5', so the seconds
  // field reads '01.5' before the Z. A whole second, frac 0, gets no fraction at all.
  time_t secs = static_cast<time_t>(ms / 1000);
  tm t{};
  gmtime_r(&secs, &t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string out = buf;
  unsigned frac = static_cast<unsigned>(ms % 1000);
  if (frac != 0) {
    std::snprintf(buf, sizeof buf, ".%03u", frac);
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + "Z";
}

// Replaces "@AT:<id>@" and "@MS:<id>@" with the stored recording time of record <id>.
std::string fill(std::string text, const std::string& data_dir) {
  // Placeholders look like @AT:id@ or @MS:id@. Both tags are four characters long, which is why
  // the id starts at at + 4.
  for (const char* tag : {"@AT:", "@MS:"}) {
    // Each pass replaces the first remaining placeholder and searches again from the start. The
    // inserted time contains no tag, so the loop ends once all placeholders are gone.
    for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag)) {
      auto end = text.find('@', at + 4);
      std::string id = text.substr(at + 4, end - at - 4);
      std::uint64_t ms = stored_ms(data_dir, id);
      // end - at + 1 also covers the closing '@'. tag[1] tells the two tags apart: 'A' gives RFC
      // 3339 text for text output, anything else the raw millisecond count for JSON.
      text.replace(at, end - at + 1, tag[1] == 'A' ? rfc3339(ms) : std::to_string(ms));
    }
  }
  return text;
}

std::string cat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

// The JSON value of a live record as the program prints it.
std::string live_json(const std::string& id, const std::string& rev, const std::string& material,
                      const std::string& actor, const std::string& details) {
  // Empty details mean every detail field is null. Keys at every level are in sorted order,
  // matching the program's output byte for byte.
  std::string d = details.empty()
                      ? "\"action\":null,\"artifact\":null,\"context\":null,"
                        "\"interaction_date\":null,\"note\":null,\"original\":null,"
                        "\"portion\":null"
                      : details;
  // recorded_at_ms is left as an @MS placeholder because its value is known only once the record
  // has been written.
  return "{\"id\":\"" + id + "\",\"interaction\":{\"actor\":\"" + actor + "\",\"details\":{" + d +
         "},\"material\":\"" + material + "\"},\"recorded_at_ms\":@MS:" + id +
         "@,\"revision\":" + rev + ",\"schema_version\":1,\"status\":\"live\"}";
}

// kPrefix compares only the start of stderr; it is used for parser reports whose usage lines and
// hints are not pinned here.
enum class Match { kExact, kPrefix };

// One command of the table: its arguments, the expected stdout and stderr (both may hold
// placeholders) and the exit status.
struct Step {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  Match err_match = Match::kExact;
  // false runs the command without --data-dir, for rows that test its absence or pass their own.
  bool with_data_dir = true;
  bool pause_before = false;  // let the clock move on, so recording times differ
};

// Text-mode error: one line prefixed with the program name.
std::string line(const std::string& message) { return "sorvik: " + message + "\n"; }
// JSON-mode error object. The revision is passed as text so it can be null when no record or mark
// exists yet.
std::string object(const std::string& revision, const std::string& message) {
  return "{\"current_revision\":" + revision + ",\"error\":\"" + message + "\"}\n";
}

// All steps share one data directory and run in order; each depends on the state earlier steps
// leave, so adding or moving a step changes later expectations. The statuses in the table are 0
// for success, 1 for a plain failure, 2 for a command-line error, and 3 for conflicts: a reused
// ID, a stale --if-revision or a deleted record.
TEST(E2eCommands, TableOfWholeCommandLines) {
  TempDir tmp;
  const std::string dir = tmp / "data";

  const std::string r1_v1_text = cat({"r1", kDot, "revision 1\n  material: \"m\"\n  actor: \"a\"\n"
                                      "  recorded-at: @AT:r1@\n  note: \"n\"\n"});
  const std::string r1_v1_json =
      live_json("r1", "1", "m", "a",
                "\"action\":null,\"artifact\":null,\"context\":null,\"interaction_date\":null,"
                "\"note\":\"n\",\"original\":null,\"portion\":null");
  const std::string r1_v2_text = cat({"r1", kDot, "revision 2\n  material: \"m\"\n  actor: \"a\"\n"
                                      "  recorded-at: @AT:r1@\n  action: \"read\"\n"});
  const std::string r1_v3_json =
      live_json("r1", "3", "m", "a",
                "\"action\":\"read\",\"artifact\":null,\"context\":null,\"interaction_date\":null,"
                "\"note\":null,\"original\":null,\"portion\":\"p 1\"");
  const std::string r1_v3_text =
      cat({"r1", kDot, "revision 3\n  material: \"m\"\n  actor: \"a\"\n"
           "  recorded-at: @AT:r1@\n  action: \"read\"\n  portion: \"p 1\"\n"});
  // The actor b "q" appears with backslash-escaped quotes in both the JSON and the quoted text
  // output.
  const std::string r2_json = live_json("r2", "1", "m2", "b \\\"q\\\"", "");
  const std::string r2_text =
      cat({"r2", kDot, "revision 1\n  material: \"m2\"\n  actor: \"b \\\"q\\\"\"\n"
           "  recorded-at: @AT:r2@\n"});
  // A deleted record keeps only its id and revision: text output marks it deleted, and the JSON
  // has no interaction.
  const std::string r2_deleted_text = cat({"r2", kDot, "revision 2", kDot, "deleted\n"});
  const std::string r2_deleted_json =
      "{\"id\":\"r2\",\"revision\":2,\"schema_version\":1,\"status\":\"deleted\"}";
  // Printed after the record when a write repeats an earlier one exactly.
  const std::string replayed = "Existing result confirmed; no new write.\n";
  const std::string used =
      "ID r1 already used at revision 1; get it before retrying; choose a new ID only for a new "
      "interaction";
  const std::string conflict_1_2 =
      "revision conflict: expected 1, current 2; read current state before retrying";

  const std::vector<std::string> add_r1 = {"add", "--id", "r1", "--material", "m", "--actor", "a",
                                           "--note", "n"};
  // Copies the base arguments and appends more, such as --json, at the end.
  auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
    a.insert(a.end(), more);
    return a;
  };

  // Repeating add_r1 exactly is a replay: with --json it reports replayed true, and in text it
  // prints the replayed line. Reusing r1 with other content is a conflict whose object carries
  // current_revision 1. Only the r2 add pauses first, so r2 is recorded later and lists before r1.
  const Step steps[] = {
      // Reads before the first write find no data directory.
      {{"list"}, "", line("data directory is not initialized; add a record or mark a material first"), 1},
      {{"--json", "marks"}, "",
       object("null", "data directory is not initialized; add a record or mark a material first"), 1},
      // add, its replays and its ID conflict.
      {add_r1, r1_v1_text, "", 0},
      {with(add_r1, {"--json"}), "{\"operation\":\"add\",\"record\":" + r1_v1_json + ",\"replayed\":true}\n", "", 0},
      {add_r1, r1_v1_text + replayed, "", 0},
      {{"add", "--id", "r1", "--material", "other", "--actor", "a"}, "", line(used), 3},
      {{"--json", "add", "--id", "r1", "--material", "other", "--actor", "a"}, "", object("1", used), 3},
      {{"add", "--material", " ", "--actor", "a"}, "", line("material must not be blank"), 1},
      // get.
      {{"get", "--id", "r1"}, r1_v1_text, "", 0},
      {{"get", "--id", "r1", "--json"}, "{\"record\":" + r1_v1_json + "}\n", "", 0},
      {{"get", "--id", "nope"}, "", line("record nope not found"), 1},
      {{"--json", "get", "--id", "nope"}, "", object("null", "record nope not found"), 1},
      // edit and its conflicts.
      {{"edit", "--id", "r1", "--if-revision", "1", "--action", "read", "--clear", "note"}, r1_v2_text, "", 0},
      {{"edit", "--id", "r1", "--if-revision", "1", "--note", "x"}, "", line(conflict_1_2), 3},
      {{"edit", "--id", "r1", "--if-revision", "1", "--note", "x", "--json"}, "", object("2", conflict_1_2), 3},
      {{"edit", "--id", "r1", "--if-revision", "2"}, "", line("edit requires a field to set or --clear"), 1},
      {{"--json", "edit", "--id", "r1", "--if-revision", "2", "--portion", "p 1"},
       "{\"operation\":\"edit\",\"record\":" + r1_v3_json + "}\n", "", 0},
      // A second record, recorded later, lists first.
      {{"--json", "add", "--id", "r2", "--material", "m2", "--actor", "b \"q\""},
       "{\"operation\":\"add\",\"record\":" + r2_json + ",\"replayed\":false}\n", "", 0, Match::kExact,
       true, true},
      {{"list"}, "2 interaction(s)\n" + r2_text + r1_v3_text, "", 0},
      {{"list", "--json"}, "{\"records\":[" + r2_json + "," + r1_v3_json + "]}\n", "", 0},
      {{"list", "--material", "m2"}, "1 interaction(s)\n" + r2_text, "", 0},
      {{"list", "--context", "zzz"}, "0 interaction(s)\n", "", 0},
      {{"--json", "list", "--context", "zzz"}, "{\"records\":[]}\n", "", 0},
      // rm, its replay and the deleted record.
      {{"rm", "--id", "r2", "--if-revision", "1"}, r2_deleted_text, "", 0},
      {{"rm", "--id", "r2", "--if-revision", "1", "--json"},
       "{\"operation\":\"rm\",\"record\":" + r2_deleted_json + ",\"replayed\":true}\n", "", 0},
      {{"rm", "--id", "r2", "--if-revision", "1"}, r2_deleted_text + replayed, "", 0},
      {{"rm", "--id", "r2", "--if-revision", "5"}, "", line("record r2 already deleted at revision 2"), 3},
      {{"--json", "rm", "--id", "r2", "--if-revision", "5"}, "", object("2", "record r2 already deleted at revision 2"), 3},
      {{"get", "--id", "r2"}, r2_deleted_text, "", 0},
      {{"--json", "get", "--id", "r2"}, "{\"record\":" + r2_deleted_json + "}\n", "", 0},
      {{"edit", "--id", "r2", "--if-revision", "2", "--note", "x"}, "", line("record r2 is deleted"), 3},
      {{"edit", "--id", "r2", "--if-revision", "2", "--note", "x", "--json"}, "", object("2", "record r2 is deleted"), 3},
      {{"list"}, "1 interaction(s)\n" + r1_v3_text, "", 0},
      // marks and mark.
      {{"marks"}, "0 material mark(s), including cleared marks\n", "", 0},
      {{"--json", "marks"}, "{\"marks\":{}}\n", "", 0},
      {{"mark", "--material", "m", "--state", "focus", "--if-revision", "0"},
       cat({"\"m\"", kDot, "\"focus\"", kDot, "revision 1\n"}), "", 0},
      {{"list", "--state", "focus"}, "1 interaction(s)\n" + r1_v3_text, "", 0},
      {{"mark", "--material", "m", "--state", "none", "--if-revision", "1", "--json"},
       "{\"mark\":{\"revision\":2,\"state\":\"none\"},\"material\":\"m\",\"operation\":\"mark\"}\n", "", 0},
      {{"mark", "--material", "m", "--state", "later", "--if-revision", "0"}, "",
       line("revision conflict: expected 0, current 2; read current state before retrying"), 3},
      {{"--json", "mark", "--material", "m", "--state", "later", "--if-revision", "0"}, "",
       object("2", "revision conflict: expected 0, current 2; read current state before retrying"), 3},
      {{"mark", "--material", "b \"q\"\n", "--state", "later", "--if-revision", "0"},
       cat({"\"b \\\"q\\\"\\n\"", kDot, "\"later\"", kDot, "revision 1\n"}), "", 0},
      {{"marks"},
       cat({"2 material mark(s), including cleared marks\n", "\"b \\\"q\\\"\\n\"", kDot, "\"later\"",
            kDot, "revision 1\n", "\"m\"", kDot, "\"none\"", kDot, "revision 2\n"}),
       "", 0},
      {{"marks", "--json"},
       "{\"marks\":{\"b \\\"q\\\"\\n\":{\"revision\":1,\"state\":\"later\"},"
       "\"m\":{\"revision\":2,\"state\":\"none\"}}}\n",
       "", 0},
      {{"list", "--state", "focus"}, "0 interaction(s)\n", "", 0},
      {{"list", "--state", "none", "--json"}, "{\"records\":[" + r1_v3_json + "]}\n", "", 0},
      // Without --data-dir every command fails before touching anything.
      {{"list"}, "", line(kNoDataDir), 1, Match::kExact, false},
      {{"--json", "list"}, "", object("null", kNoDataDir), 1, Match::kExact, false},
      {{"add", "--material", "m", "--actor", "a", "--json"}, "", object("null", kNoDataDir), 1,
       Match::kExact, false},
      {{"--data-dir", "relative/dir", "get", "--id", "r1"}, "",
       line("data-dir must be an absolute path without '..', outside the public checkout"), 1,
       Match::kExact, false},
      // Command-line errors, in text and as an error object.
      {{"get"}, "", "error: the following required arguments were not provided:\n  --id <ID>\n", 2,
       Match::kPrefix},
      {{"get", "--json"}, "",
       "{\"error\":\"error: the following required arguments were not provided:\\n  --id <ID>\\n", 2,
       Match::kPrefix},
      {{"--json=true", "list"}, "", "error: unexpected value 'true' for '--json' found", 2, Match::kPrefix},
      {{"list", "--", "--json"}, "", "{\"error\":\"error: ", 2, Match::kPrefix},
      {{"--version"}, "sorvik 0.1.2\n", "", 0, Match::kExact, false},
      {{"--json", "--version"}, "sorvik 0.1.2\n", "", 0, Match::kExact, false},
      {{"--json", "--if-revision"}, "", "{\"error\":\"error: ", 2, Match::kPrefix, false},
  };

  for (const Step& step : steps) {
    // The 5 ms sleep lets the clock move on, so the two records get different recording times and
    // the listing order is fixed.
    if (step.pause_before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string label;
    for (const auto& a : step.args) label += " [" + a + "]";
    // run_in supplies the data directory; run does not.
    RunResult r = step.with_data_dir ? run_in(dir, step.args) : run(step.args);
    EXPECT_FALSE(r.signalled) << label;
    EXPECT_EQ(r.status, step.status) << label << "\nstderr: " << r.err;
    // fill reads the stored times after the command has run, so placeholders for a record written
    // by this very step resolve.
    EXPECT_EQ(r.out, fill(step.out, dir)) << label;
    if (step.err_match == Match::kExact) {
      EXPECT_EQ(r.err, fill(step.err, dir)) << label;
    } else {
      // If stderr is shorter than the expected prefix, substr returns it whole, and the comparison
      // fails.
      EXPECT_EQ(r.err.substr(0, step.err.size()), step.err) << label << "\nstderr: " << r.err;
    }
  }
}

// The walk up to the deepest existing ancestor costs as much as the path: 16,000 missing
// components, far beyond the length the system accepts, are answered in milliseconds (a
// walk that rebuilt each candidate from its components would take minutes). The bound
// leaves room for the sanitizer build on a busy machine.
TEST(E2eDataDir, DeepMissingPathIsAnsweredAtOnce) {
  TempDir tmp;
  std::string dir = tmp / "x";
  // 16,000 '/a' pairs add 32,000 characters under the temporary directory.
  for (int i = 0; i < 16000; ++i) dir += "/a";
  // The expected text comes from the program's own formatter applied to ENAMETOOLONG, so the
  // system's wording is not hard-coded here.
  const std::string too_long =
      sorvik::platform::display_io_error(sorvik::platform::IoError::from_errno(ENAMETOOLONG));
  struct Case {
    std::vector<std::string> command;
    std::string message;
  } cases[] = {
      {{"get", "--id", "x"}, kNotInitialized},
      {{"add", "--id", "x", "--material", "m", "--actor", "a"}, too_long},
  };
  // get only reads and reports the directory as not initialized; add tries to create the directory
  // and fails on the length. Both are run in text and JSON mode.
  for (const Case& c : cases) {
    for (bool json : {false, true}) {
      std::vector<std::string> args = c.command;
      if (json) args.insert(args.begin(), "--json");
      const std::string label = args[json ? 1 : 0] + (json ? " --json" : "");
      const auto start = std::chrono::steady_clock::now();
      RunResult r = run_in(dir, args);
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(r.status, 1) << label;
      EXPECT_EQ(r.out, "") << label;
      EXPECT_EQ(r.err, json ? object("null", c.message) : line(c.message)) << label;
      // This bound is the point of the test: the walk must answer quickly however deep the path
      // is.
      EXPECT_LT(took, std::chrono::seconds(2)) << label;
    }
  }
  struct stat st {};
  // lstat fails on the first missing component, showing that neither command created any
  // directory.
  EXPECT_NE(::lstat((tmp / "x").c_str(), &st), 0);
}

// With no arguments, the help goes to stderr with status 2 and is not an 'error: ' report. --help
// prints the same text to stdout with status 0, and --json does not change it. --json without a
// subcommand wraps the parser report in a JSON error object.
TEST(E2eCommands, HelpAndNoArguments) {
  RunResult none = run({});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("Keep a local log of a person's or agent's interactions"), std::string::npos)
      << none.err;
  EXPECT_NE(none.err.find("Usage: sorvik"), std::string::npos) << none.err;
  EXPECT_NE(none.err.substr(0, 7), "error: ");

  RunResult help = run({"--json", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out, run({"--help"}).out);
  EXPECT_NE(help.out.find("Keep a local log"), std::string::npos);
  EXPECT_EQ(help.out.substr(help.out.size() - 1), "\n");

  RunResult json_only = run({"--json"});
  EXPECT_EQ(json_only.status, 2);
  EXPECT_EQ(json_only.out, "");
  EXPECT_EQ(json_only.err.substr(0, 17), "{\"error\":\"error: ") << json_only.err;
  EXPECT_NE(json_only.err.find("'sorvik' requires a subcommand but one was not provided"),
            std::string::npos);
  EXPECT_NE(json_only.err.find("[subcommands: add, list, get, edit, rm, mark, marks, help]"),
            std::string::npos)
      << json_only.err;
  // Inside the JSON string the report's newlines are escaped, so it ends with a literal
  // backslash-n, the closing quote and brace, and one real newline.
  const std::string tail = "For more information, try '--help'.\\n\"}\n";
  ASSERT_GE(json_only.err.size(), tail.size());
  EXPECT_EQ(json_only.err.substr(json_only.err.size() - tail.size()), tail);
}

TEST(E2eColour, ParserReportColouredOnlyAsText) {
  RunOptions forced;
  forced.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "CLICOLOR_FORCE=1"};
  RunResult text = run({"get"}, forced);
  EXPECT_EQ(text.status, 2);
  EXPECT_NE(text.err.find("\x1b["), std::string::npos) << text.err;

  RunResult json = run({"get", "--json"}, forced);
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(json.err.find("\x1b"), std::string::npos) << json.err;
  EXPECT_EQ(json.err.find("\\u001b"), std::string::npos) << json.err;

  RunOptions off;
  off.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "CLICOLOR_FORCE=1", "NO_COLOR=1"};
  RunResult plain = run({"get"}, off);
  EXPECT_EQ(plain.err.find("\x1b"), std::string::npos) << plain.err;
}

// With descriptor 1 closed from the start, a write still exits 0 with no error and its record can
// be read back; --version also exits 0.
TEST(E2eOutput, StdoutClosedAtStartIsDiscarded) {
  TempDir tmp;
  const std::string dir = tmp / "data";
  RunOptions closed;
  closed.stdout_mode = StdoutMode::kClosed;
  RunResult r = run_in(dir, {"add", "--id", "c1", "--material", "m", "--actor", "a"}, closed);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(r.signalled);
  EXPECT_EQ(r.err, "");
  RunResult get = run_in(dir, {"get", "--id", "c1"});
  EXPECT_EQ(get.status, 0) << get.err;

  RunResult version = run({"--version"}, closed);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");

  // Had descriptor 1 stayed free, the lock file would have taken it and the result would
  // have landed there.
  auto lock = read_file(dir + "/.lock");
  // The lock file exists and is empty, so the command's output did not land in it.
  ASSERT_TRUE(lock.has_value());
  EXPECT_EQ(*lock, "");
}

// With all three standard descriptors closed, the statuses stay as usual: 0 for the add, 3 for the
// conflicting add and 2 for the parser error. No run is killed by a signal.
TEST(E2eOutput, AllStandardDescriptorsClosed) {
  TempDir tmp;
  const std::string dir = tmp / "data";
  RunOptions closed;
  closed.stdout_mode = StdoutMode::kClosed;
  closed.close_stdin = true;
  closed.close_stderr = true;
  RunResult r = run_in(dir, {"add", "--id", "c2", "--material", "m", "--actor", "a"}, closed);
  EXPECT_FALSE(r.signalled);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(*read_file(dir + "/.lock"), "");
  RunResult conflict = run_in(dir, {"add", "--id", "c2", "--material", "x", "--actor", "a"}, closed);
  EXPECT_FALSE(conflict.signalled);
  EXPECT_EQ(conflict.status, 3);
  RunResult bad = run({"get"}, closed);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(run_in(dir, {"get", "--id", "c2"}).status, 0);
}

TEST(E2eOutput, BrokenPipeAfterCommit) {
  TempDir tmp;
  const std::string dir = tmp / "data";
  RunOptions broken;
  broken.stdout_mode = StdoutMode::kBrokenPipe;

  // When the reader of stdout is gone, the program is not killed by SIGPIPE. It exits 1 with the
  // output-failed line, and the write has already committed.
  RunResult r = run_in(dir, {"add", "--id", "p1", "--material", "m", "--actor", "a"}, broken);
  EXPECT_FALSE(r.signalled) << "signal " << r.signal;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kBrokenPipeLine);
  // The write committed before the output failed.
  RunResult get = run_in(dir, {"--json", "get", "--id", "p1"});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_NE(get.out.find("\"revision\":1"), std::string::npos);

  // In JSON mode the same failure is reported as an error object without the 'sorvik: ' prefix,
  // and the mark is still stored at revision 1.
  RunResult json = run_in(dir, {"--json", "mark", "--material", "m", "--state", "focus",
                                "--if-revision", "0"},
                          broken);
  EXPECT_FALSE(json.signalled);
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err,
            "{\"error\":\"output failed: Broken pipe (os error 32); the operation may have "
            "committed; read current state before retrying\"}\n");
  RunResult marks = run_in(dir, {"--json", "marks"});
  EXPECT_EQ(marks.out, "{\"marks\":{\"m\":{\"revision\":1,\"state\":\"focus\"}}}\n");
}

// Run through a symlink, parser reports use the invoked name in place of sorvik. The program's own
// error prefix and its version line keep 'sorvik'.
TEST(E2eProgramName, StartedUnderAnotherName) {
  TempDir tmp;
  const std::string link = tmp / "orvik-alt";
  ASSERT_EQ(::symlink(sorvik::testing::sorvik_binary(), link.c_str()), 0);
  RunOptions as_link;
  as_link.program = link;

  RunResult none = run({}, as_link);
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("Usage: orvik-alt"), std::string::npos) << none.err;
  EXPECT_EQ(none.err.find("Usage: sorvik"), std::string::npos) << none.err;

  RunResult no_sub = run({"--data-dir", "/x"}, as_link);
  EXPECT_EQ(no_sub.status, 2);
  EXPECT_EQ(no_sub.err.substr(0, 7), "error: ") << no_sub.err;
  EXPECT_NE(no_sub.err.find("'orvik-alt' requires a subcommand but one was not provided"),
            std::string::npos)
      << no_sub.err;
  EXPECT_NE(no_sub.err.find("Usage: orvik-alt"), std::string::npos) << no_sub.err;

  RunResult missing = run({"get", "--id", "x"}, as_link);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, std::string("sorvik: ") + kNoDataDir + "\n");

  RunResult version = run({"--version"}, as_link);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "sorvik 0.1.2\n");
}

// An empty argument vector has no program name, and the usage line then shows 'sorvik'.
TEST(E2eProgramName, EmptyArgumentVector) {
  RunOptions empty;
  empty.empty_argv = true;
  RunResult r = run({}, empty);
  EXPECT_FALSE(r.signalled);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Usage: sorvik"), std::string::npos) << r.err;
}

// With argv[0] set to '--json', the output is a JSON error object whose message is the help text
// rather than an 'error: ' report.
TEST(E2eProgramName, ProgramPathIsJsonFlag) {
  RunOptions odd;
  odd.argv0 = "--json";
  RunResult r = run({}, odd);
  EXPECT_FALSE(r.signalled);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  ASSERT_GE(r.err.size(), 12u) << r.err;
  EXPECT_EQ(r.err.substr(0, 10), "{\"error\":\"") << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - 3), "\"}\n") << r.err;
  // The help text itself, not an "error: " report.
  EXPECT_NE(r.err.substr(10, 7), "error: ") << r.err;
  EXPECT_NE(r.err.find("Keep a local log of a person's or agent's interactions"), std::string::npos)
      << r.err;
  // The only raw newline is the final character, so every newline in the help text was escaped
  // inside the string.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

}  // namespace
