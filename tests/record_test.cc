/*
 * Checks the model's value helpers: exact interaction equality, conversion of I/O errors into
 * AppError messages, the round trip of mark state names and the byte order of MarkMap keys.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "model/app_error.h"
#include "model/record.h"

namespace sorvik::model {
namespace {

TEST(InteractionEq, Table) {
  // base has empty details, so every case differs from it in exactly one member.
  Interaction base{"Book", "ann", {}};
  struct Case {
    const char* label;
    Interaction other;
    bool equal;
  };
  // Equality is exact: an empty note differs from an absent one, and letter case and trailing
  // blanks count.
  Interaction empty_note = base;
  empty_note.details.note = "";
  Interaction artifact = base;
  artifact.details.artifact = "x";
  Interaction lower = base;
  lower.material = "book";
  Interaction trailing = base;
  trailing.actor = "ann ";
  const Case cases[] = {
      {"same", base, true},
      {"absent vs empty note", empty_note, false},
      {"artifact differs", artifact, false},
      {"material case", lower, false},
      {"actor trailing blank", trailing, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(interaction_eq(base, c.other), c.equal) << c.label;
    // Checking both argument orders shows the comparison is symmetric.
    EXPECT_EQ(interaction_eq(c.other, base), c.equal) << c.label;
  }
  // An empty string on both sides is equal, so the empty value is not treated as absent.
  Details both_empty;
  both_empty.note = "";
  EXPECT_TRUE(details_eq(both_empty, both_empty));
}

TEST(AppError, FromIoAndDisplay) {
  // An errno becomes the system text followed by " (os error N)", and it carries no current
  // revision.
  AppError missing = app_error_from_io(platform::IoError::from_errno(ENOENT));
  EXPECT_FALSE(missing.current_revision);
  const std::string tail = " (os error 2)";
  ASSERT_GT(missing.message.size(), tail.size());
  EXPECT_EQ(missing.message.substr(missing.message.size() - tail.size()), tail);
  EXPECT_EQ(missing.message, "No such file or directory (os error 2)");

  // An error built from a message keeps that text unchanged, with no suffix.
  AppError own = app_error_from_io(platform::IoError::with_message("too many temporary files exist"));
  EXPECT_EQ(own.message, "too many temporary files exist");

  AppError conflict = app_error_conflict(7, "revision conflict: expected 6, current 7; read current state before retrying");
  EXPECT_EQ(display_app_error(conflict),
            "revision conflict: expected 6, current 7; read current state before retrying");
  // A conflict carries the current revision, here 7, beside its message.
  EXPECT_EQ(conflict.current_revision, 7u);
}

TEST(MarkState, Names) {
  for (MarkState s : {MarkState::Focus, MarkState::Later, MarkState::None}) {
    EXPECT_EQ(mark_state_from_str(mark_state_name(s)), s);
  }
  // Parsing is exact: case-sensitive, with no trimming, and the empty string is refused.
  EXPECT_FALSE(mark_state_from_str("Focus"));
  EXPECT_FALSE(mark_state_from_str(" focus"));
  EXPECT_FALSE(mark_state_from_str(""));
}

TEST(Marks, KeysInByteOrder) {
  MarkMap m;
  // Keys sort by unsigned byte value. 'B' (0x42) comes before 'a', "a b" comes before "ab" because
  // a space is 0x20, and 0x7F comes before any key whose first byte is 0x80 or above.
  for (const char* k : {"b", "B", "a", "ab", "a b", "\xC3\xA9", "\x7F"}) m[k] = Mark{1, MarkState::None};
  std::string order;
  for (const auto& [k, v] : m) order += k + "|";
  EXPECT_EQ(order, "B|a|a b|ab|b|\x7F|\xC3\xA9|");
}

}  // namespace
}  // namespace sorvik::model
