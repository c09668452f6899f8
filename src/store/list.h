// The list command: the live records that pass the filters, newest first.
#pragma once

#include <optional>
#include <string>

#include "model/app_error.h"
#include "model/record.h"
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

}  // namespace sorvik::store
