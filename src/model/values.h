// The JSON values of records and marks carried by command results.
#pragma once

#include <string>

#include "model/record.h"
#include "platform/json_value.h"

namespace sorvik::model {

// {"id", "interaction", "recorded_at_ms", "revision", "schema_version", "status"} for a live
// record; {"id", "revision", "schema_version", "status"} for a deletion receipt.
platform::json::Value record_to_value(const Record& record);
// Appends the compact JSON text of record_to_value(record) without building the value:
// the listing of many records uses it with platform::json::Value::raw.
void append_record_compact(std::string& out, const Record& record);
// {"revision", "state"}.
platform::json::Value mark_to_value(const Mark& mark);

platform::json::Value serialize_record_tag_value(const Record& record);
platform::json::Value serialize_schema_version_value(std::uint32_t schema_version);

}  // namespace sorvik::model
