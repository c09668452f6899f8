// Record lookup and the record commands: get, add, edit and rm.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/app_error.h"
#include "model/record.h"
#include "platform/json_value.h"
#include "store/command.h"
#include "store/data_dir.h"

namespace sorvik::store {

// <root>/records/<id>.json, after the ID rule.
model::Result<std::string> record_path(const std::string& root, std::string_view id);
// The stored record (live or deleted) of id, decoded and checked against id;
// "record {} not found" when absent.
model::Result<model::Record> read_record(const std::string& root, std::string_view id);
// The revision conflict, carrying current, when current differs from expected.
model::Status check_revision(std::uint64_t current, std::uint64_t expected);
// The refusal of a change to a record or mark whose revision is already the largest.
inline constexpr std::string_view kRevisionExhausted = "revision exhausted";

model::Result<platform::json::Value> get_record(const Store& store, const std::string& id);
model::Result<platform::json::Value> add_record(const Store& store, const AddCommand& command);
model::Result<platform::json::Value> edit_record(const Store& store, const EditCommand& command);
model::Result<platform::json::Value> remove_record(const Store& store, const RmCommand& command);

// Applies the detail values and --clear names of an edit to details, in the fixed order.
model::Status apply_detail_edits(model::Details& details, const DetailArgs& values,
                                 const std::vector<std::string>& clear);

// A version 4 UUID, 36 lower-case hexadecimal characters with hyphens.
model::Result<std::string> new_record_id();
// Milliseconds since the Unix epoch from the real-time clock.
model::Result<std::uint64_t> now_ms();

}  // namespace sorvik::store
