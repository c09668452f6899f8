// The record file document, written in the stored files' pretty layout.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/record.h"
#include "platform/io_error.h"
#include "platform/json_pretty.h"

namespace sorvik::model {

// Writes the record document of record to fd, from "{" to the closing "}" (20 lines for a
// live record, 6 for a deletion receipt), without the final line feed. Returns the failure
// of the first write that failed.
platform::IoStatus write_record_pretty(int fd, const Record& record);

// Member writers: each writes one whole member of the object that w has open.
void write_record_tag_pretty(platform::json::PrettyWriter& w, std::string_view variant_name);
void write_schema_version_pretty(platform::json::PrettyWriter& w, std::uint32_t value);
void write_interaction_pretty(platform::json::PrettyWriter& w, const Interaction& interaction);

}  // namespace sorvik::model
