#include "main/render.h"

#include <string_view>

namespace sorvik::cli {

using platform::json::Member;
using platform::json::Value;

namespace {

// U+00B7 with one blank on each side, the separator of every header line.
constexpr std::string_view kDot = " \xC2\xB7 ";
constexpr std::string_view kReplayedLine = "Existing result confirmed; no new write.\n";
constexpr std::string_view kInteractionsSuffix = " interaction(s)\n";
constexpr std::string_view kMarksSuffix = " material mark(s), including cleared marks\n";
constexpr std::string_view kInvalidTimestamp = "invalid timestamp";
constexpr std::uint64_t kMaxMs = 253402300799999ULL;  // 9999-12-31T23:59:59.999Z

// The JSON form of a member that may be missing.
void append_json_form(std::string& out, const Value* v) {
  if (v == nullptr) {
    out += "null";
    return;
  }
  platform::json::write_compact(out, *v);
}

void append_two_digits(std::string& out, unsigned v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

// The non-negative integer ms of a record, or 0 (the epoch) when it is anything else.
std::uint64_t recorded_at_ms_of(const Value& record) {
  const Value* v = record.get("recorded_at_ms");
  if (v == nullptr) return 0;
  if (v->is_unsigned()) return v->as_unsigned();
  if (v->kind() == Value::Kind::kNegative && v->as_negative() >= 0) {
    return static_cast<std::uint64_t>(v->as_negative());
  }
  return 0;
}

// " · {} · revision {}\n" after a material: the mark's state and revision in JSON form.
void append_mark_tail(std::string& out, const Value* mark) {
  out += kDot;
  append_json_form(out, mark ? mark->get("state") : nullptr);
  out += kDot;
  out += "revision ";
  append_json_form(out, mark ? mark->get("revision") : nullptr);
  out += '\n';
}

void append_record_text(std::string& out, const Value& record) {
  const Value* id = record.get("id");
  if (id != nullptr && id->is_string()) out += id->as_string();
  out += kDot;
  out += "revision ";
  append_json_form(out, record.get("revision"));

  const Value* status = record.get("status");
  if (status != nullptr && status->is_string() && status->as_string() == "deleted") {
    out += kDot;
    out += "deleted\n";
    return;
  }

  const Value* interaction = record.get("interaction");
  out += "\n  material: ";
  append_json_form(out, interaction ? interaction->get("material") : nullptr);
  out += "\n  actor: ";
  append_json_form(out, interaction ? interaction->get("actor") : nullptr);
  out += "\n  recorded-at: ";
  append_recorded_at(out, recorded_at_ms_of(record));
  out += '\n';

  const Value* details = interaction ? interaction->get("details") : nullptr;
  if (details == nullptr || !details->is_object()) return;
  for (const Member& m : details->as_object()) {
    if (m.value.is_null()) continue;
    out += "  ";
    out += m.key;
    out += ": ";
    platform::json::write_compact(out, m.value);
    out += '\n';
  }
}

}  // namespace

void append_recorded_at(std::string& out, std::uint64_t ms) {
  if (ms > kMaxMs) {
    out += kInvalidTimestamp;
    return;
  }
  const std::uint64_t secs = ms / 1000;
  const auto frac = static_cast<unsigned>(ms % 1000);
  const auto day_secs = static_cast<unsigned>(secs % 86400);
  // Days since 1970-01-01 to a proleptic Gregorian date, counted in 400-year eras that
  // start on 0000-03-01 so that the leap day ends each year.
  const std::uint64_t z = secs / 86400 + 719468;
  const std::uint64_t era = z / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const auto year = static_cast<unsigned>(era * 400 + yoe + (month <= 2 ? 1 : 0));

  append_two_digits(out, year / 100);
  append_two_digits(out, year % 100);
  out += '-';
  append_two_digits(out, month);
  out += '-';
  append_two_digits(out, day);
  out += 'T';
  append_two_digits(out, day_secs / 3600);
  out += ':';
  append_two_digits(out, day_secs / 60 % 60);
  out += ':';
  append_two_digits(out, day_secs % 60);
  if (frac != 0) {
    // The nanoseconds of the second with trailing zeros dropped: at most three digits remain.
    char digits[3] = {static_cast<char>('0' + frac / 100), static_cast<char>('0' + frac / 10 % 10),
                      static_cast<char>('0' + frac % 10)};
    std::size_t n = 3;
    while (digits[n - 1] == '0') --n;
    out += '.';
    out.append(digits, n);
  }
  out += 'Z';
}

std::string render_record_text(const Value& record) {
  std::string out;
  append_record_text(out, record);
  return out;
}

std::string render_result_text(const Value& result) {
  std::string out;
  if (const Value* record = result.get("record")) {
    append_record_text(out, *record);
    const Value* replayed = result.get("replayed");
    if (replayed != nullptr && replayed->is_bool() && replayed->as_bool()) out += kReplayedLine;
    return out;
  }
  if (const Value* records = result.get("records"); records != nullptr && records->is_array()) {
    const auto& list = records->as_array();
    out.reserve(64 + list.size() * 160);
    platform::json::append_unsigned(out, list.size());
    out += kInteractionsSuffix;
    for (const Value& r : list) append_record_text(out, r);
    return out;
  }
  if (const Value* marks = result.get("marks"); marks != nullptr && marks->is_object()) {
    const auto& map = marks->as_object();
    platform::json::append_unsigned(out, map.size());
    out += kMarksSuffix;
    for (const Member& m : map) {
      platform::json::append_json_string(out, m.key);
      append_mark_tail(out, &m.value);
    }
    return out;
  }
  append_json_form(out, result.get("material"));
  append_mark_tail(out, result.get("mark"));
  return out;
}

std::string render_result(const Value& result, bool json) {
  if (!json) return render_result_text(result);
  std::string out;
  platform::json::write_compact(out, result);
  out += '\n';
  return out;
}

}  // namespace sorvik::cli
