#include "main/render.h"

#include <string_view>

#include "platform/json_reader.h"

namespace sorvik::cli {

using platform::json::Member;
using platform::json::Value;

namespace {

// The dot in these lines is U+00B7 (C2 B7), with one blank on each side.
constexpr std::string_view kLiveRecordHead =
    "{} \xC2\xB7 revision {}\n  material: {}\n  actor: {}\n  recorded-at: {}\n";
constexpr std::string_view kDeletedRecordLine = "{} \xC2\xB7 revision {} \xC2\xB7 deleted\n";
constexpr std::string_view kDetailLine = "  {}: {}\n";
constexpr std::string_view kMarkLine = "{} \xC2\xB7 {} \xC2\xB7 revision {}\n";
constexpr std::string_view kReplayedLine = "Existing result confirmed; no new write.\n";
constexpr std::string_view kInteractionsLine = "{} interaction(s)\n";
constexpr std::string_view kMarksLine = "{} material mark(s), including cleared marks\n";
constexpr std::string_view kInvalidTimestamp = "invalid timestamp";
constexpr std::uint64_t kMaxMs = 253402300799999ULL;  // 9999-12-31T23:59:59.999Z

// Appends tmpl with each "{}", from left to right, replaced by what the matching part
// appends; a part is called as part(out). Writing into out directly keeps a long list free
// of a temporary string per field.
template <class... Parts>
void append_filled(std::string& out, std::string_view tmpl, const Parts&... parts) {
  auto one = [&](const auto& part) {
    const std::size_t at = tmpl.find("{}");
    out.append(tmpl.substr(0, at));
    part(out);
    tmpl.remove_prefix(at + 2);
  };
  (one(parts), ...);
  out.append(tmpl);
}

// The JSON form of a member that may be missing (null then).
auto json_form(const Value* v) {
  return [v](std::string& out) {
    if (v == nullptr) {
      out += "null";
    } else {
      platform::json::write_compact(out, *v);
    }
  };
}

// The plain form of a text: its bytes as they are.
auto plain(std::string_view text) {
  return [text](std::string& out) { out.append(text); };
}

auto decimal(std::uint64_t n) {
  return [n](std::string& out) { platform::json::append_unsigned(out, n); };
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

// The member under key of v, or nullptr when v is missing or not an object.
const Value* member(const Value* v, std::string_view key) { return v ? v->get(key) : nullptr; }

void append_record_text(std::string& out, const Value& record) {
  if (record.is_raw()) {
    // A listing hands its records over as compact JSON text; the text form needs the members.
    auto parsed = platform::json::parse_value(record.as_raw());
    append_record_text(out, parsed ? *parsed : Value::null());
    return;
  }
  const Value* id_value = record.get("id");
  const std::string_view id =
      id_value != nullptr && id_value->is_string() ? std::string_view(id_value->as_string()) : "";
  const Value* revision = record.get("revision");

  const Value* status = record.get("status");
  if (status != nullptr && status->is_string() && status->as_string() == "deleted") {
    append_filled(out, kDeletedRecordLine, plain(id), json_form(revision));
    return;
  }

  const Value* interaction = record.get("interaction");
  append_filled(out, kLiveRecordHead, plain(id), json_form(revision),
                json_form(member(interaction, "material")), json_form(member(interaction, "actor")),
                [&record](std::string& o) { append_recorded_at(o, recorded_at_ms_of(record)); });

  const Value* details = member(interaction, "details");
  if (details == nullptr || !details->is_object()) return;
  for (const Member& m : details->as_object()) {
    if (m.value.is_null()) continue;
    append_filled(out, kDetailLine, plain(m.key), json_form(&m.value));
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
    append_filled(out, kInteractionsLine, decimal(list.size()));
    for (const Value& r : list) append_record_text(out, r);
    return out;
  }
  if (const Value* marks = result.get("marks"); marks != nullptr && marks->is_object()) {
    const auto& map = marks->as_object();
    append_filled(out, kMarksLine, decimal(map.size()));
    for (const Member& m : map) {
      append_filled(out, kMarkLine,
                    [&m](std::string& o) { platform::json::append_json_string(o, m.key); },
                    json_form(m.value.get("state")), json_form(m.value.get("revision")));
    }
    return out;
  }
  const Value* mark = result.get("mark");
  append_filled(out, kMarkLine, json_form(result.get("material")),
                json_form(member(mark, "state")), json_form(member(mark, "revision")));
  return out;
}

std::string render_result(const Value& result, bool json) {
  if (!json) return render_result_text(result);
  std::string out;
  out.reserve(platform::json::compact_size_hint(result) + 1);
  platform::json::write_compact(out, result);
  out += '\n';
  return out;
}

}  // namespace sorvik::cli
