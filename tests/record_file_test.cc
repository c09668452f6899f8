/*
 * Checks the exact bytes write_record_pretty emits for live records and deletion receipts by
 * writing into an anonymous temporary file, rewinding it and reading it back through
 * platform::read_fd. The tests pin the key order, the two-space indentation, null for absent
 * details, the JSON escape rules, full-width unsigned integers and the missing final line feed.
 * They also check that a failed write reports the operating system's error text.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "model/record_file.h"
#include "platform/posix.h"

namespace sorvik::model {
namespace {

// The bytes write_record_pretty produces for record.
std::string written(const Record& record) {
  // std::tmpfile gives an anonymous file that is deleted when closed. If it fails, the EXPECT
  // records the failure, and the empty result makes the caller's comparison fail too.
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return {};
  const int fd = fileno(file);
  EXPECT_TRUE(write_record_pretty(fd, record).ok());
  // The write leaves the file offset at the end; rewinding lets read_fd see the bytes from the
  // start.
  lseek(fd, 0, SEEK_SET);
  std::string out;
  EXPECT_TRUE(platform::read_fd(fd, out).ok());
  // fclose also closes fd, so it must come after the read.
  std::fclose(file);
  return out;
}

// A minimal live record with no details set and a zero timestamp, so each test changes only what
// it checks.
Live sample() {
  Live r;
  r.id = "r1";
  r.revision = 2;
  r.recorded_at_ms = 0;
  r.interaction.material = "m";
  r.interaction.actor = "a";
  return r;
}

// Each unset detail is written as null in a fixed key order, and the text stops at the closing
// brace with no line feed after it.
TEST(WriteRecordPretty, LiveWithoutDetails) {
  EXPECT_EQ(written(sample()),
            "{\n"
            "  \"status\": \"live\",\n"
            "  \"schema_version\": 1,\n"
            "  \"id\": \"r1\",\n"
            "  \"revision\": 2,\n"
            "  \"recorded_at_ms\": 0,\n"
            "  \"interaction\": {\n"
            "    \"material\": \"m\",\n"
            "    \"actor\": \"a\",\n"
            "    \"details\": {\n"
            "      \"original\": null,\n"
            "      \"interaction_date\": null,\n"
            "      \"action\": null,\n"
            "      \"portion\": null,\n"
            "      \"context\": null,\n"
            "      \"note\": null,\n"
            "      \"artifact\": null\n"
            "    }\n"
            "  }\n"
            "}");
}

TEST(WriteRecordPretty, OnlyNoteAndEmptyDetail) {
  Live r = sample();
  r.interaction.details.note = "n";
  r.interaction.details.artifact = "";
  std::string out = written(r);
  EXPECT_NE(out.find("      \"context\": null,\n      \"note\": \"n\",\n      \"artifact\": \"\"\n"),
            std::string::npos)
      << out;
  // 20 lines give 19 line feeds, the same count as the record with no details: setting a detail,
  // even to the empty string, changes a value but not the layout.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 19);
}

TEST(WriteRecordPretty, EscapesAndLimits) {
  Live r = sample();
  r.interaction.material = "q\"b\\t\tn\nc\x01 d\x7F/\xC3\xA9 e\x1B\x1F\b\f\r";
  r.revision = UINT64_MAX;
  r.recorded_at_ms = UINT64_MAX;
  std::string out = written(r);
  EXPECT_NE(out.find("\"material\": \"q\\\"b\\\\t\\tn\\nc\\u0001 d\x7F/\xC3\xA9 e\\u001b\\u001f\\b\\f\\r\","),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"revision\": 18446744073709551615,"), std::string::npos);
  EXPECT_NE(out.find("\"recorded_at_ms\": 18446744073709551615,"), std::string::npos);
  // No raw carriage return may remain, which proves the one in the material was escaped; no line
  // may end in a blank.
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find(" \n"), std::string::npos);
  EXPECT_EQ(written(r), out);  // the same record always gives the same bytes
}

TEST(WriteRecordPretty, DeletionReceipt) {
  // The receipt has only status, schema_version, id and revision. The output shows the three
  // braced values landing in schema_version, id and revision, in that order.
  EXPECT_EQ(written(Deleted{1, "gone", 3}),
            "{\n"
            "  \"status\": \"deleted\",\n"
            "  \"schema_version\": 1,\n"
            "  \"id\": \"gone\",\n"
            "  \"revision\": 3\n"
            "}");
}

TEST(WriteRecordPretty, WriteFailureIsTheSystemError) {
  // Writing to a descriptor opened read-only fails with EBADF, which must surface as the system
  // text followed by its number.
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto st = write_record_pretty(fd, sample());
  close(fd);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(platform::display_io_error(st.error()), "Bad file descriptor (os error 9)");

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // Ignoring SIGPIPE makes a write to a pipe whose read end is closed fail with EPIPE instead of
  // ending the test process. The setting stays in force for the rest of the run.
  signal(SIGPIPE, SIG_IGN);
  auto piped = write_record_pretty(fds[1], sample());
  close(fds[1]);
  ASSERT_FALSE(piped.ok());
  EXPECT_EQ(platform::display_io_error(piped.error()), "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace sorvik::model
