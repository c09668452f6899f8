// Material marks: loading, setting and listing them.
#pragma once

#include <cstdint>
#include <string>

#include "model/app_error.h"
#include "model/record.h"
#include "platform/json_value.h"
#include "store/data_dir.h"

namespace sorvik::store {

// <root>/marks.json decoded and checked; an absent file is empty marks.
model::Result<model::Marks> load_marks(const std::string& root);
// Replaces <root>/marks.json atomically with marks.
model::Status write_marks_atomically(const std::string& root, const model::Marks& marks);

model::Result<platform::json::Value> set_mark(const Store& store, const std::string& material,
                                              model::MarkState state, std::uint64_t if_revision);
model::Result<platform::json::Value> list_marks(const Store& store);

}  // namespace sorvik::store
