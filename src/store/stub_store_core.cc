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
// Both return "unimplemented", so no command gets as far as an opened store.
model::Result<ResolvedDataDir> resolve_data_dir(const std::optional<std::string>&) { return fail_message("unimplemented"); }
model::Result<Store> open_store(const std::string&, const std::string&, bool) { return fail_message("unimplemented"); }
// The directory syncs do nothing and report success, and the error mapping reports success for any
// status.
platform::IoStatus sync_created_dirs(const std::string&, const std::string&) { return {}; }
// This joins with a single slash and no normalisation: "/data" and "records" give "/data/records",
// while a trailing slash on d gives a doubled one.
std::string join_path(const std::string& d, std::string_view n) { return d + "/" + std::string(n); }
platform::IoStatus sync_dir(const std::string&) { return {}; }
model::Status map_dir_sync_error(const platform::IoStatus&) { return {}; }
// Both file replacements fail, so nothing is written.
model::Status replace_file_atomically(const std::string&, const ContentWriter&) { return fail_message("unimplemented"); }
model::Status write_record_atomically(const std::string&, const model::Record&) { return fail_message("unimplemented"); }
model::Result<std::string> record_path(const std::string&, std::string_view) { return fail_message("unimplemented"); }
model::Result<model::Record> read_record(const std::string&, std::string_view) { return fail_message("unimplemented"); }
// This accepts any pair of revisions, so no revision conflict is raised.
model::Status check_revision(std::uint64_t, std::uint64_t) { return {}; }
model::Result<Value> get_record(const Store&, const std::string&) { return fail_message("unimplemented"); }
model::Result<Value> add_record(const Store&, const AddCommand&) { return fail_message("unimplemented"); }
model::Result<Value> edit_record(const Store&, const EditCommand&) { return fail_message("unimplemented"); }
model::Result<Value> remove_record(const Store&, const RmCommand&) { return fail_message("unimplemented"); }
// Details are left unchanged and success is reported, even for a name that is both set and
// cleared.
model::Status apply_detail_edits(model::Details&, const DetailArgs&, const std::vector<std::string>&) { return {}; }
// ID generation and the clock both fail with "unimplemented".
model::Result<std::string> new_record_id() { return fail_message("unimplemented"); }
model::Result<std::uint64_t> now_ms() { return fail_message("unimplemented"); }
// This fails for every Cli.
model::Result<Value> run_command(Cli) { return fail_message("unimplemented"); }
}  // namespace sorvik::store
