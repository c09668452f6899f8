// Placeholder until the store lands; replaced file by file.
#include "store/atomic.h"
#include "store/data_dir.h"
#include "store/executor.h"
#include "store/list.h"
#include "store/marks.h"
#include "store/records.h"

namespace sorvik::store {
using model::fail_message;
using platform::json::Value;
// These return the error "unimplemented" whatever their arguments, so loading, writing, setting
// and listing marks all fail with that message.
model::Result<model::Marks> load_marks(const std::string&) { return fail_message("unimplemented"); }
model::Status write_marks_atomically(const std::string&, const model::Marks&) { return fail_message("unimplemented"); }
model::Result<Value> set_mark(const Store&, const std::string&, model::MarkState, std::uint64_t) { return fail_message("unimplemented"); }
model::Result<Value> list_marks(const Store&) { return fail_message("unimplemented"); }
// Listing records fails with the same message.
model::Result<Value> list_records(const Store&, const ListFilter&) { return fail_message("unimplemented"); }
// This returns false for every record and filter, so no record would pass.
bool list_filter_matches(const model::Live&, const ListFilter&, model::MarkState) { return false; }
// This returns false for every pair, so no record orders before another.
bool compare_list_order(const model::Live&, const model::Live&) { return false; }
}  // namespace sorvik::store
