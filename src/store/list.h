// The list command: the live records that pass the filters, newest first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "model/app_error.h"
#include "model/record.h"
#include "platform/io_error.h"
#include "platform/json_value.h"
#include "store/data_dir.h"

namespace sorvik::store {

struct ListFilter {
  std::optional<std::string> material;
  std::optional<std::string> context;
  std::optional<model::MarkState> state;
};

model::Result<platform::json::Value> list_records(const Store& store, const ListFilter& filter);
// True when the live record passes every given filter; state is its material's mark state.
bool list_filter_matches(const model::Live& record, const ListFilter& filter,
                         model::MarkState state);
// Newer recorded_at_ms first, then id in byte order.
bool compare_list_order(const model::Live& a, const model::Live& b);

// Reads fd into buffer, from its start, until read returns 0 and returns the number of
// bytes; the listing reads each record file with it. buffer keeps its size between calls:
// a file that does not fit makes room for the size fstat reports, so that one too large to
// hold fails at once (ENOMEM) rather than after reading what memory allows.
platform::IoResult<std::size_t> read_listed_file(int fd, std::string& buffer);

}  // namespace sorvik::store
