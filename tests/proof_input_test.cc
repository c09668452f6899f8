// Hostile input through the built binary: arguments that are not UTF-8, a data directory
// whose name is not UTF-8, the longest arguments the system passes, record files of 10 MiB,
// deeply nested ones and ones too large to hold, and a listing that outgrows its memory.
// Every run ends with the expected status and never by a signal.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "platform/io_error.h"
#include "proof_support.h"

namespace {

using sorvik::testing::read_file;
using sorvik::testing::run;
using sorvik::testing::run_in;
using sorvik::testing::RunResult;
using sorvik::testing::TempDir;
using sorvik::testing::proof::temp_files_in;
using sorvik::testing::proof::tree_content;

constexpr const char* kInvalidUtf8 =
    "error: invalid UTF-8 was detected in one or more arguments\n\nUsage: sorvik ";
constexpr const char* kReportEnd = "\n\nFor more information, try '--help'.\n";
constexpr const char* kReplacement = "\xEF\xBF\xBD";

#if defined(__linux__)
// The largest single argument Linux passes to a program: 32 pages, the terminating zero
// byte included. Eight of them make 1 MiB.
constexpr std::size_t kLongestOfEight = 32 * 4096 - 1;
constexpr std::size_t kLeastOfEight = (1u << 20) - 64;
#else
// Elsewhere (macOS) no single argument has a limit of its own, but the arguments and the
// environment together, with a pointer for each, stay within ARG_MAX: eight texts share
// what the rest of a short command line and environment leave of it.
constexpr std::size_t kRestOfExec = 16 * 1024;
const std::size_t kLongestOfEight =
    (static_cast<std::size_t>(::sysconf(_SC_ARG_MAX)) - kRestOfExec) / 8 - 1;
const std::size_t kLeastOfEight = 8 * kLongestOfEight;
#endif
constexpr std::size_t kTenMiB = 10u << 20;

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A record file in the layout the program writes.
std::string live_record_file(const std::string& id, int revision, const std::string& actor,
                             const std::string& note) {
  return "{\n  \"status\": \"live\",\n  \"schema_version\": 1,\n  \"id\": \"" + id +
         "\",\n  \"revision\": " + std::to_string(revision) +
         ",\n  \"recorded_at_ms\": 1700000000000,\n  \"interaction\": {\n    \"material\": \"m\",\n"
         "    \"actor\": \"" + actor + "\",\n    \"details\": {\n      \"original\": null,\n"
         "      \"interaction_date\": null,\n      \"action\": null,\n      \"portion\": null,\n"
         "      \"context\": null,\n      \"note\": \"" + note + "\",\n      \"artifact\": null\n"
         "    }\n  }\n}\n";
}

// The --json get output of that record.
std::string live_record_json(const std::string& id, int revision, const std::string& actor,
                             const std::string& note) {
  return "{\"record\":{\"id\":\"" + id + "\",\"interaction\":{\"actor\":\"" + actor +
         "\",\"details\":{\"action\":null,\"artifact\":null,\"context\":null,"
         "\"interaction_date\":null,\"note\":\"" + note + "\",\"original\":null,\"portion\":null},"
         "\"material\":\"m\"},\"recorded_at_ms\":1700000000000,\"revision\":" +
         std::to_string(revision) + ",\"schema_version\":1,\"status\":\"live\"}}\n";
}

// size bytes of valid UTF-8 text that needs no escaping in JSON: ASCII with two-byte
// letters among it, varied by seed.
std::string long_text(std::size_t size, char seed) {
  std::string text;
  text.reserve(size);
  const std::string unit = std::string(1, seed) + "ab\xC3\xA9 cd-";
  while (text.size() + unit.size() <= size) text += unit;
  while (text.size() < size) text += seed;
  return text;
}

void expect_clean_exit(const RunResult& r, int status, const std::string& label) {
  EXPECT_FALSE(r.signalled) << label << ": signal " << r.signal;
  EXPECT_EQ(r.status, status) << label << ": " << r.err.substr(0, 400);
}

struct Utf8Case {
  std::vector<std::string> args;
  const char* command;  // the command word in the usage line
};

TEST(ProofInput, ArgumentsThatAreNotUtf8) {
  TempDir tmp;
  const std::string dir = tmp / "data";
  const std::vector<Utf8Case> cases = {
      {{"add", "--material", "\xFF", "--actor", "a"}, "add"},
      {{"add", "--material", "m", "--actor", "a\xC3"}, "add"},
      {{"add", "--material", "m", "--actor", "a", "--note", "\xED\xA0\x80"}, "add"},
      {{"add", "--material", "m", "--actor", "a", "--original", "\xC0\x80"}, "add"},
      {{"add", "--id", "\x80", "--material", "m", "--actor", "a"}, "add"},
      {{"edit", "--id", "r1", "--if-revision", "\xFF", "--note", "n"}, "edit"},
      {{"edit", "--id", "r1", "--if-revision", "1", "--clear", "\xFE"}, "edit"},
      {{"edit", "--id", "r1", "--if-revision", "1", "--artifact", "x\xF8y"}, "edit"},
      {{"rm", "--id", "r\xFF", "--if-revision", "1"}, "rm"},
      {{"get", "--id", "\xF5\x80\x80\x80"}, "get"},
      {{"mark", "--material", "\xC1\xBF", "--state", "focus", "--if-revision", "0"}, "mark"},
      {{"list", "--material", "\xFE"}, "list"},
      {{"list", "--context", "ok", "--material", "\xE2\x82"}, "list"},
  };
  for (const Utf8Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    RunResult r = run_in(dir, c.args);
    expect_clean_exit(r, 2, label);
    EXPECT_EQ(r.out, "") << label;
    EXPECT_TRUE(starts_with(r.err, std::string(kInvalidUtf8) + c.command + " ")) << label << r.err;
    EXPECT_TRUE(ends_with(r.err, kReportEnd)) << label << r.err;
    // A malformed command line never reaches the data directory.
    EXPECT_FALSE(exists(dir)) << label;
  }

  // With --json the same report comes as an error object.
  RunResult r = run_in(dir, {"--json", "add", "--material", "\xFF", "--actor", "a"});
  expect_clean_exit(r, 2, "--json add");
  EXPECT_TRUE(starts_with(r.err, "{\"error\":\"error: invalid UTF-8 was detected in one or more "
                                 "arguments\\n\\nUsage: sorvik add "))
      << r.err;
  EXPECT_TRUE(ends_with(r.err, "\\n\\nFor more information, try '--help'.\\n\"}\n")) << r.err;

  // A mark state is one of a fixed list: bytes that are not UTF-8 are shown replaced.
  r = run_in(dir, {"mark", "--material", "m", "--state", "fo\xFF", "--if-revision", "0"});
  expect_clean_exit(r, 2, "--state");
  EXPECT_TRUE(starts_with(r.err, std::string("error: invalid value 'fo") + kReplacement +
                                     "' for '--state <STATE>'\n"))
      << r.err;
  EXPECT_FALSE(exists(dir));
}

TEST(ProofInput, DataDirNameThatIsNotUtf8) {
  TempDir tmp;
  const std::string dir = tmp / "d\xFF\xFE-data";
  const std::string shown = tmp.path() + "/d" + kReplacement + kReplacement + "-data";

  // Some file systems (APFS) refuse names that are not UTF-8: add then fails cleanly with
  // the system's text, and creates nothing.
  const std::string probe = tmp / "probe\xFF";
  if (::mkdir(probe.c_str(), 0700) != 0) {
    ASSERT_EQ(errno, EILSEQ) << std::strerror(errno);
    RunResult r = run_in(dir, {"add", "--id", "r1", "--material", "m", "--actor", "a"});
    expect_clean_exit(r, 1, "add");
    EXPECT_TRUE(ends_with(r.err, sorvik::platform::display_io_error(
                                     sorvik::platform::IoError::from_errno(EILSEQ)) +
                                     "\n"))
        << r.err;
    EXPECT_FALSE(exists(dir));
    return;
  }
  ASSERT_EQ(::rmdir(probe.c_str()), 0);

  expect_clean_exit(run_in(dir, {"add", "--id", "r1", "--material", "m", "--actor", "a"}), 0,
                    "add");
  EXPECT_TRUE(exists(dir + "/records/r1.json"));
  // The directory bears exactly the bytes given.
  bool found = false;
  if (DIR* d = ::opendir(tmp.path().c_str())) {
    while (dirent* e = ::readdir(d)) found = found || std::string(e->d_name) == "d\xFF\xFE-data";
    ::closedir(d);
  }
  EXPECT_TRUE(found);

  RunResult got = run_in(dir, {"--json", "get", "--id", "r1"});
  expect_clean_exit(got, 0, "get");
  EXPECT_NE(got.out.find("\"id\":\"r1\""), std::string::npos);
  expect_clean_exit(run_in(dir, {"list"}), 0, "list");
  expect_clean_exit(run_in(dir, {"edit", "--id", "r1", "--if-revision", "1", "--note", "n"}), 0,
                    "edit");
  expect_clean_exit(run_in(dir, {"mark", "--material", "m", "--state", "focus", "--if-revision",
                                 "0"}),
                    0, "mark");
  RunResult marks = run_in(dir, {"--json", "marks"});
  expect_clean_exit(marks, 0, "marks");
  EXPECT_EQ(marks.out, "{\"marks\":{\"m\":{\"revision\":1,\"state\":\"focus\"}}}\n");

  // Paths in messages show the bytes that are not UTF-8 as U+FFFD.
  ASSERT_EQ(::mkdir((dir + "/records/r2.json").c_str(), 0700), 0);
  RunResult r = run_in(dir, {"get", "--id", "r2"});
  expect_clean_exit(r, 1, "get r2");
  EXPECT_EQ(r.err, "sorvik: expected a regular file: " + shown + "/records/r2.json\n");
  r = run_in(dir, {"--json", "rm", "--id", "r1", "--if-revision", "2"});
  expect_clean_exit(r, 0, "rm");
}

TEST(ProofInput, LongestArgumentsStoredAndReadBack) {
  TempDir tmp;
  const std::string dir = tmp / "data";
  // Eight texts of the longest size eight arguments can have: 1 MiB of arguments in all on
  // Linux.
  const char* options[] = {"--material", "--actor",   "--original", "--action",
                           "--portion",  "--context", "--note",     "--artifact"};
  std::vector<std::string> values;
  std::vector<std::string> args{"--json", "add", "--id", "long"};
  std::size_t total = 0;
  for (int i = 0; i < 8; ++i) {
    values.push_back(long_text(kLongestOfEight, static_cast<char>('A' + i)));
    args.push_back(options[i]);
    args.push_back(values.back());
    total += values.back().size();
  }
  ASSERT_GE(total, kLeastOfEight);

  RunResult added = run_in(dir, args);
  expect_clean_exit(added, 0, "add");
  const std::string details = "\"details\":{\"action\":\"" + values[3] + "\",\"artifact\":\"" +
                              values[7] + "\",\"context\":\"" + values[5] +
                              "\",\"interaction_date\":null,\"note\":\"" + values[6] +
                              "\",\"original\":\"" + values[2] + "\",\"portion\":\"" + values[4] +
                              "\"}";
  const std::string interaction = "\"interaction\":{\"actor\":\"" + values[1] + "\"," + details +
                                  ",\"material\":\"" + values[0] + "\"}";
  EXPECT_NE(added.out.find(interaction), std::string::npos);

  RunResult got = run_in(dir, {"--json", "get", "--id", "long"});
  expect_clean_exit(got, 0, "get");
  EXPECT_TRUE(starts_with(got.out, "{\"record\":{\"id\":\"long\"," + interaction + ",")) << "get";
  EXPECT_TRUE(ends_with(got.out, ",\"revision\":1,\"schema_version\":1,\"status\":\"live\"}}\n"));
  RunResult text = run_in(dir, {"get", "--id", "long"});
  expect_clean_exit(text, 0, "get as text");
  EXPECT_NE(text.out.find("  material: \"" + values[0] + "\"\n"), std::string::npos);

  RunResult listed = run_in(dir, {"--json", "list", "--material", values[0]});
  expect_clean_exit(listed, 0, "list");
  EXPECT_NE(listed.out.find(interaction), std::string::npos);
  RunResult none = run_in(dir, {"--json", "list", "--material", values[1]});
  expect_clean_exit(none, 0, "list of another material");
  EXPECT_EQ(none.out, "{\"records\":[]}\n");

  RunResult edited = run_in(dir, {"--json", "edit", "--id", "long", "--if-revision", "1",
                                  "--material", values[7], "--clear", "note"});
  expect_clean_exit(edited, 0, "edit");
  EXPECT_NE(edited.out.find("\"material\":\"" + values[7] + "\"}"), std::string::npos);
  EXPECT_NE(edited.out.find("\"note\":null"), std::string::npos);
  RunResult marked = run_in(dir, {"--json", "mark", "--material", values[0], "--state", "later",
                                  "--if-revision", "0"});
  expect_clean_exit(marked, 0, "mark");
  RunResult marks = run_in(dir, {"--json", "marks"});
  EXPECT_EQ(marks.out,
            "{\"marks\":{\"" + values[0] + "\":{\"revision\":1,\"state\":\"later\"}}}\n");
}

TEST(ProofInput, OneMebibyteSingleArgumentNeverCrashes) {
  TempDir tmp;
  const std::string dir = tmp / "data";
  const std::string material = long_text(1u << 20, 'M');
  RunResult r = run_in(dir, {"--json", "add", "--id", "huge", "--material", material, "--actor",
                             "a"});
  if (r.status == 127 && r.err.find("Argument list too long") != std::string::npos) {
    // Linux refuses to start a program with a single argument this long, macOS one with
    // arguments this long in all; nothing ran.
    EXPECT_FALSE(exists(dir));
    return;
  }
  expect_clean_exit(r, 0, "add");
  RunResult got = run_in(dir, {"--json", "get", "--id", "huge"});
  expect_clean_exit(got, 0, "get");
  EXPECT_NE(got.out.find("\"material\":\"" + material + "\""), std::string::npos);
}

TEST(ProofInput, TenMebibyteRecordFiles) {
  const auto started = std::chrono::steady_clock::now();
  TempDir tmp;
  const std::string dir = tmp / "data";
  expect_clean_exit(run_in(dir, {"add", "--id", "small", "--material", "m", "--actor", "a"}), 0,
                    "add");

  // A valid record whose note is 10 MiB long: read, listed, edited and written back whole.
  const std::string note = long_text(kTenMiB, 'n');
  write_file(dir + "/records/big.json", live_record_file("big", 1, "a", note));
  RunResult got = run_in(dir, {"--json", "get", "--id", "big"});
  expect_clean_exit(got, 0, "get big");
  EXPECT_TRUE(got.out == live_record_json("big", 1, "a", note)) << "get big: output differs";
  RunResult listed = run_in(dir, {"--json", "list"});
  expect_clean_exit(listed, 0, "list");
  EXPECT_NE(listed.out.find(note), std::string::npos);
  RunResult edited = run_in(dir, {"edit", "--id", "big", "--if-revision", "1", "--actor", "b"});
  expect_clean_exit(edited, 0, "edit big");
  std::optional<std::string> rewritten = read_file(dir + "/records/big.json");
  ASSERT_TRUE(rewritten.has_value());
  EXPECT_TRUE(*rewritten == live_record_file("big", 2, "b", note)) << "rewritten file differs";

  // 10 MiB of bytes that are no JSON: the reader's error, for every command that reads it.
  std::string garbage(kTenMiB, '\0');
  std::uint64_t state = 0x243F6A8885A308D3ULL;
  for (char& c : garbage) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    c = static_cast<char>(state >> 56);
  }
  garbage[0] = '{';  // past the first byte, so the error lies inside the text
  write_file(dir + "/records/junk.json", garbage);
  const std::string junk_error = "sorvik: invalid storage " + dir + "/records/junk.json: ";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"get", "--id", "junk"}, {"list"},
        {"edit", "--id", "junk", "--if-revision", "1", "--note", "n"},
        {"rm", "--id", "junk", "--if-revision", "1"},
        {"add", "--id", "junk", "--material", "m", "--actor", "a"}}) {
    RunResult r = run_in(dir, args);
    expect_clean_exit(r, 1, args[0]);
    EXPECT_TRUE(starts_with(r.err, junk_error)) << args[0] << ": " << r.err.substr(0, 300);
    EXPECT_NE(r.err.find(" at line "), std::string::npos) << r.err.substr(0, 300);
    EXPECT_TRUE(ends_with(r.err, "\n"));
    EXPECT_LT(r.err.size(), 1000u);
  }

  // 10 MiB of open brackets inside a record: the nesting limit, not the stack, ends it.
  write_file(dir + "/records/junk.json",
             "{\"status\":\"live\",\"x\":" + std::string(kTenMiB, '['));
  RunResult deep = run_in(dir, {"get", "--id", "junk"});
  expect_clean_exit(deep, 1, "get of 10 MiB brackets");
  EXPECT_EQ(deep.err, junk_error + "recursion limit exceeded at line 1 column 148\n");
  std::printf("[ proof    ] 10 MiB record files in %.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

TEST(ProofInput, DeepNesting) {
  TempDir tmp;
  const std::string dir = tmp / "data";
  expect_clean_exit(run_in(dir, {"add", "--id", "a", "--material", "m", "--actor", "a"}), 0,
                    "add");
  const std::string path = dir + "/records/n.json";
  const std::string head = "{\"status\":\"live\",\"x\":";  // 21 bytes, depth 1

  // 126 arrays inside the record object: read in full, then refused as an unknown member.
  write_file(path, head + std::string(126, '[') + std::string(126, ']') + "}");
  RunResult r = run_in(dir, {"get", "--id", "n"});
  expect_clean_exit(r, 1, "126 arrays");
  EXPECT_TRUE(starts_with(r.err, "sorvik: invalid storage " + path + ": unknown field `x`"))
      << r.err;

  // 127 arrays: the 128th level is refused just after its bracket.
  write_file(path, head + std::string(127, '[') + std::string(127, ']') + "}");
  r = run_in(dir, {"get", "--id", "n"});
  expect_clean_exit(r, 1, "127 arrays");
  EXPECT_EQ(r.err, "sorvik: invalid storage " + path +
                       ": recursion limit exceeded at line 1 column 148\n");

  // A million nested objects, closed properly.
  std::string objects = head;
  for (int i = 0; i < 1000000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(1000000, '}') + "}";
  write_file(path, objects);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"get", "--id", "n"}, {"list"},
        {"edit", "--id", "n", "--if-revision", "1", "--note", "x"}}) {
    r = run_in(dir, args);
    expect_clean_exit(r, 1, args[0] + " of a million objects");
    EXPECT_EQ(r.err, "sorvik: invalid storage " + path +
                         ": recursion limit exceeded at line 1 column 652\n");
  }
  ASSERT_EQ(std::remove(path.c_str()), 0);

  // The marks file never nests deeply: a deep value is refused before the limit matters.
  write_file(dir + "/marks.json", "{\"schema_version\":1,\"materials\":{\"m\":" +
                                      std::string(1000000, '[') + std::string(1000000, ']') +
                                      "}}");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"marks"}, {"list", "--state", "focus"},
        {"mark", "--material", "m", "--state", "focus", "--if-revision", "0"}}) {
    r = run_in(dir, args);
    expect_clean_exit(r, 1, args[0] + " of deep marks");
    EXPECT_TRUE(starts_with(r.err, "sorvik: invalid storage " + dir + "/marks.json: ")) << r.err;
    EXPECT_LT(r.err.size(), 1000u);
  }
  // The records themselves stay readable.
  expect_clean_exit(run_in(dir, {"get", "--id", "a"}), 0, "get a");
}

// Memory that runs out is an operation error: status 1 and the system's text, as a line or
// as the JSON error object.
constexpr const char* kNoMemoryLine = "sorvik: Cannot allocate memory (os error 12)\n";
constexpr const char* kNoMemoryJson =
    "{\"current_revision\":null,\"error\":\"Cannot allocate memory (os error 12)\"}\n";
constexpr const char* kSanitizerSkip =
    "AddressSanitizer ends the program on a failed allocation instead of throwing "
    "std::bad_alloc, and cannot start under an address-space limit; the release build runs "
    "this test";
constexpr const char* kNoLimitSkip =
    "needs an address-space limit that makes the program's allocations fail, which only "
    "Linux enforces";

// Files larger than this are compared by inode, size and time instead of being read.
constexpr std::uintmax_t kReadLimit = 64u << 20;

// Makes path a sparse file far larger than any process can hold, so that the one
// allocation of its size fails at once: 1 PiB, beyond the user address space, where the
// file system takes it, else 8 TiB (ext4 stops at 16 TiB). The runs also get an
// address-space limit, so that a system that overcommits memory cannot grant the allocation
// and then fill memory reading zeros.
bool make_oversized(const std::string& path) {
  write_file(path, "");
  for (off_t size : {off_t{1} << 50, off_t{1} << 43}) {
    if (::truncate(path.c_str(), size) == 0) return true;
  }
  return false;
}

TEST(ProofInput, OversizedFilesAreAnErrorForEveryCommand) {
  if (sorvik::testing::kAddressSanitizer) GTEST_SKIP() << kSanitizerSkip;
  if (!sorvik::testing::kAddressSpaceLimits) GTEST_SKIP() << kNoLimitSkip;
  TempDir tmp;
  const std::string dir = tmp / "data";
  expect_clean_exit(run_in(dir, {"add", "--id", "a", "--material", "m", "--actor", "x"}), 0,
                    "add");
  expect_clean_exit(run_in(dir, {"mark", "--material", "m", "--state", "focus",
                                 "--if-revision", "0"}),
                    0, "mark");
  const std::string marks = *read_file(dir + "/marks.json");
  struct Case {
    const char* oversized;  // relative to the data directory
    std::vector<std::string> args;
  } cases[] = {
      {"records/b.json", {"get", "--id", "b"}},
      {"records/b.json", {"list"}},
      {"records/b.json", {"add", "--id", "b", "--material", "m", "--actor", "x"}},
      {"records/b.json", {"edit", "--id", "b", "--if-revision", "1", "--note", "n"}},
      {"records/b.json", {"rm", "--id", "b", "--if-revision", "1"}},
      {"marks.json", {"marks"}},
      {"marks.json", {"mark", "--material", "m", "--state", "later", "--if-revision", "1"}},
      {"marks.json", {"list", "--state", "focus"}},
  };
  for (const Case& c : cases) {
    const std::string oversized = dir + "/" + c.oversized;
    ASSERT_TRUE(make_oversized(oversized)) << oversized;
    const auto before = tree_content(dir, kReadLimit);
    for (bool json : {false, true}) {
      std::vector<std::string> args = c.args;
      if (json) args.insert(args.begin(), "--json");
      const std::string label = std::string(c.oversized) + ": " + (json ? "--json " : "") +
                                c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
      sorvik::testing::RunOptions options;
      options.address_space_limit = std::uint64_t{1} << 30;
      RunResult r = run_in(dir, args, options);
      expect_clean_exit(r, 1, label);
      EXPECT_EQ(r.out, "") << label;
      EXPECT_EQ(r.err, json ? kNoMemoryJson : kNoMemoryLine) << label;
      EXPECT_TRUE(tree_content(dir, kReadLimit) == before) << label << ": stored files changed";
      EXPECT_TRUE(temp_files_in(dir).empty() && temp_files_in(dir + "/records").empty())
          << label;
    }
    // Back to the starting state for the next case.
    if (std::string(c.oversized) == "marks.json") {
      write_file(oversized, marks);
    } else {
      ASSERT_EQ(::unlink(oversized.c_str()), 0);
    }
  }
}

// A listing larger than the process may hold fails wherever memory runs out (reading the
// records, or printing them) with the one report; with room enough it lists everything.
// The limits grow until the listing passes in both forms.
TEST(ProofInput, ListingUnderAMemoryLimit) {
  if (sorvik::testing::kAddressSanitizer) GTEST_SKIP() << kSanitizerSkip;
  if (!sorvik::testing::kAddressSpaceLimits) GTEST_SKIP() << kNoLimitSkip;
  TempDir tmp;
  const std::string dir = tmp / "data";
  expect_clean_exit(run_in(dir, {"add", "--id", "a", "--material", "m", "--actor", "x"}), 0,
                    "add");
  for (int i = 0; i < 8; ++i) {
    const std::string id = "big-" + std::to_string(i);
    write_file(dir + "/records/" + id + ".json",
               live_record_file(id, 1, "a", long_text(1u << 20, static_cast<char>('a' + i))));
  }
  const auto before = tree_content(dir);
  const RunResult text = run_in(dir, {"list"});
  const RunResult json = run_in(dir, {"--json", "list"});
  ASSERT_EQ(text.status, 0);
  ASSERT_EQ(json.status, 0);

  constexpr std::uint64_t kMiB = 1u << 20;
  int failed = 0;
  bool passed = false;
  for (std::uint64_t limit = 8 * kMiB; !passed && limit <= 1024 * kMiB; limit += 2 * kMiB) {
    sorvik::testing::RunOptions options;
    options.address_space_limit = limit;
    passed = true;
    for (const RunResult* full : {&text, &json}) {
      const bool as_json = full == &json;
      const std::string label =
          std::to_string(limit / kMiB) + " MiB" + (as_json ? ", --json" : "");
      RunResult r = run_in(dir, as_json ? std::vector<std::string>{"--json", "list"}
                                        : std::vector<std::string>{"list"},
                           options);
      EXPECT_FALSE(r.signalled) << label << ": signal " << r.signal;
      if (r.status == 0) {
        EXPECT_TRUE(r.out == full->out) << label << ": listing differs";
        EXPECT_EQ(r.err, "") << label;
        continue;
      }
      passed = false;
      ++failed;
      EXPECT_EQ(r.status, 1) << label;
      EXPECT_EQ(r.out, "") << label;
      EXPECT_EQ(r.err, as_json ? kNoMemoryJson : kNoMemoryLine) << label;
    }
  }
  EXPECT_TRUE(passed) << "the listing never passed";
  EXPECT_GT(failed, 0) << "the listing never ran out of memory";
  EXPECT_TRUE(tree_content(dir) == before);
  EXPECT_TRUE(temp_files_in(dir + "/records").empty());
  std::printf("[ proof    ] listing under a memory limit: %d runs out of memory\n", failed);
}

}  // namespace
