// The stored values: records (live or deletion receipts), interactions, details and marks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sorvik::model {

inline constexpr std::uint32_t kSchemaVersion = 1;
// The last millisecond of 9999-12-31, the latest recording time a stored record may carry.
inline constexpr std::uint64_t kMaxRecordedAtMs = 253402300799999ULL;

// The optional account of an interaction. Absent and present-but-empty are different.
struct Details {
  std::optional<std::string> original;
  std::optional<std::string> interaction_date;
  std::optional<std::string> action;
  std::optional<std::string> portion;
  std::optional<std::string> context;
  std::optional<std::string> note;
  std::optional<std::string> artifact;
};

struct Interaction {
  std::string material;
  std::string actor;
  Details details;
};

// A record that holds its interaction.
struct Live {
  std::uint32_t schema_version = kSchemaVersion;
  std::string id;
  std::uint64_t revision = 1;
  std::uint64_t recorded_at_ms = 0;
  Interaction interaction;
};

// A deletion receipt: the content is gone, the ID stays taken.
struct Deleted {
  std::uint32_t schema_version = kSchemaVersion;
  std::string id;
  std::uint64_t revision = 2;
};

using Record = std::variant<Live, Deleted>;

inline bool is_live(const Record& r) { return r.index() == 0; }
inline std::uint32_t record_schema_version(const Record& r) {
  return std::visit([](const auto& v) { return v.schema_version; }, r);
}
inline const std::string& record_id(const Record& r) {
  return std::visit([](const auto& v) -> const std::string& { return v.id; }, r);
}
inline std::uint64_t record_revision(const Record& r) {
  return std::visit([](const auto& v) { return v.revision; }, r);
}
// "live" or "deleted", the record's tag in files and output.
inline std::string_view record_status(const Record& r) { return is_live(r) ? "live" : "deleted"; }

enum class MarkState : std::uint8_t { Focus = 0, Later = 1, None = 2 };

// "focus", "later" or "none".
std::string_view mark_state_name(MarkState state);
// The state named exactly (byte for byte) by text, or nothing.
std::optional<MarkState> mark_state_from_str(std::string_view text);

struct Mark {
  std::uint64_t revision = 0;
  MarkState state = MarkState::None;
};

// std::less<std::string> compares as unsigned bytes, a prefix first: the order of the file.
using MarkMap = std::map<std::string, Mark, std::less<>>;

struct Marks {
  std::uint32_t schema_version = kSchemaVersion;
  MarkMap materials;
};

// Field-by-field byte equality; absent equals only absent.
bool details_eq(const Details& a, const Details& b);
// Material, then actor, then details.
bool interaction_eq(const Interaction& a, const Interaction& b);

}  // namespace sorvik::model
