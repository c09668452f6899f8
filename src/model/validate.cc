/*
 * Checks values before they are stored: IDs, non-blank fields, calendar dates, interactions and
 * whole records. Each check returns an empty Status on success or the first failure it meets, so
 * the order of the checks decides which message a caller sees.
 */
#include "model/validate.h"

#include <string>

#include "platform/utf8.h"

namespace sorvik::model {
namespace {

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Only lowercase forms are compared, since validate_id admits no capitals anyway. "com0" and
// "lpt10" are not reserved.
bool is_reserved_device_name(std::string_view id) {
  if (id == "con" || id == "prn" || id == "aux" || id == "nul") return true;
  if (id.size() == 4 && (id.substr(0, 3) == "com" || id.substr(0, 3) == "lpt")) {
    return id[3] >= '1' && id[3] <= '9';
  }
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The caller must already have checked that every byte is a digit; there is no check here.
int digits_value(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

Status validate_id(std::string_view id) {
  // An ID must be 1 to 64 bytes, each from a-z, 0-9, '-' or '_'; "Com1" fails on the capital.
  bool ok = !id.empty() && id.size() <= 64;
  for (std::size_t i = 0; ok && i < id.size(); ++i) {
    char c = id[i];
    ok = (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '_';
  }
  if (!ok || is_reserved_device_name(id)) return fail_message(kIdRuleMessage);
  return {};
}

Status require_not_blank(std::string_view name, std::string_view value) {
  std::size_t pos = 0;
  // next_code_point advances pos, and the first non-white code point ends the scan. An empty
  // value, or one made only of white space, is blank.
  while (pos < value.size()) {
    if (!is_white_space(platform::next_code_point(value, pos))) return {};
  }
  std::string message(name);
  message += " must not be blank";
  return fail(app_error_from_message(message));
}

bool is_calendar_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  // These are the digit positions of YYYY-MM-DD; the dashes were checked above.
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (!is_digit(s[i])) return false;
  }
  int year = digits_value(s.substr(0, 4));
  int month = digits_value(s.substr(5, 2));
  int day = digits_value(s.substr(8, 2));
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: "2000-02-29" passes, while "1900-02-29" fails because 1900 is divisible by 100
  // but not by 400.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int length = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= length;
}

Status validate_interaction(const Interaction& interaction) {
  if (auto st = require_not_blank("material", interaction.material); !st) return st;
  if (auto st = require_not_blank("actor", interaction.actor); !st) return st;
  const auto& date = interaction.details.interaction_date;
  if (date && !is_calendar_date(*date)) return fail_message(kInteractionDateMessage);
  return {};
}

// Checks run in order: the ID rule, then the live checks or the minimum deletion revision, then
// schema version, ID match and revision.
Status validate_record(const Record& record, std::string_view id) {
  if (auto st = validate_id(record_id(record)); !st) return st;
  if (const Live* live = std::get_if<Live>(&record)) {
    if (auto st = validate_interaction(live->interaction); !st) return st;
    if (live->recorded_at_ms > kMaxRecordedAtMs) return fail_message("invalid recording timestamp");
  } else if (record_revision(record) < 2) {
    return fail_message("invalid deletion revision");
  }
  // The record's own ID must equal the id argument. Revision 0 is rejected here; for a receipt it
  // was already rejected at 881.
  if (record_schema_version(record) != kSchemaVersion || record_id(record) != id ||
      record_revision(record) == 0) {
    std::string message = "invalid schema, ID or revision in record ";
    message += id;
    return fail(app_error_from_message(message));
  }
  return {};
}

}  // namespace sorvik::model
