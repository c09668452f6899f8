// The text that a successful command prints on standard output: one compact JSON line for
// programs, or a short text form for people chosen by the members the result holds.
#pragma once

#include <cstdint>
#include <string>

#include "platform/json_value.h"

namespace sorvik::cli {

// The whole output text of a result object, ending with a line feed: its compact JSON and
// "\n" when json is set, render_result_text otherwise. Never fails.
std::string render_result(const platform::json::Value& result, bool json);

// The text form of a result object: records (add, get, edit, rm), a list, the marks, or one
// mark. Missing or mistyped members show as null, the empty id or the epoch.
std::string render_result_text(const platform::json::Value& result);

// The text form of one record value: a header line, then for a live record its material,
// actor, recording time and each present detail on indented lines.
std::string render_record_text(const platform::json::Value& record);

// Appends the recording time of ms as RFC 3339 UTC with a millisecond fraction only when
// needed (1970-01-01T00:00:00.12Z), or "invalid timestamp" beyond 9999-12-31.
void append_recorded_at(std::string& out, std::uint64_t ms);

}  // namespace sorvik::cli
