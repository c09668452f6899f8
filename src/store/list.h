// The list command: the live records that pass the filters, newest first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// The listing order: true when the record recorded at a_ms with id a_id comes before the one
// recorded at b_ms with b_id. Newer recorded_at_ms first, then id in byte order.
bool list_order_less(std::uint64_t a_ms, std::string_view a_id, std::uint64_t b_ms,
                     std::string_view b_id);

}  // namespace sorvik::store
