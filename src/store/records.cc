/*
 * Runs the record commands over one JSON file per record, <root>/records/<id>.json. Each command
 * builds its path through record_path, which applies the ID rule first. The stored record is
 * either Live or a Deleted receipt that keeps the ID taken. add and rm recognise a repeat of a
 * request already applied as a replay: they flush the directory and return the stored record with
 * replayed true. Revisions start at 1, each edit adds one, and rm writes its receipt at the next
 * revision.
 */
#include "store/records.h"


#include <cerrno>
#include <limits>

#include "model/record_reader.h"
#include "model/validate.h"
#include "model/values.h"
#include "platform/posix.h"
#include "store/atomic.h"

namespace sorvik::store {

using model::fail;
using model::fail_io;
using model::fail_message;
using platform::json::Object;
using platform::json::Value;

namespace {

// This also bounds the millisecond count in now_ms, where it serves as the largest uint64 value.
constexpr std::uint64_t kMaxRevision = std::numeric_limits<std::uint64_t>::max();

constexpr std::string_view kEditNothing = "edit requires a field to set or --clear";
constexpr std::string_view kClockBeforeEpoch = "second time provided was later than self";
constexpr std::string_view kClockOutOfRange = "clock out of range";

std::string not_found_message(std::string_view id) {
  return "record " + std::string(id) + " not found";
}
std::string revision_conflict_message(std::uint64_t expected, std::uint64_t current) {
  return "revision conflict: expected " + std::to_string(expected) + ", current " +
         std::to_string(current) + "; read current state before retrying";
}
std::string deleted_message(std::string_view id) {
  return "record " + std::string(id) + " is deleted";
}
std::string already_deleted_message(std::string_view id, std::uint64_t revision) {
  return "record " + std::string(id) + " already deleted at revision " + std::to_string(revision);
}
std::string id_used_message(std::string_view id, std::uint64_t revision) {
  return "ID " + std::string(id) + " already used at revision " + std::to_string(revision) +
         "; get it before retrying; choose a new ID only for a new interaction";
}
std::string set_and_clear_message(std::string_view name) {
  return "cannot set and clear " + std::string(name) + " together";
}

// This is positional aggregate initialisation, so the arguments must follow the member order of
// Details.
model::Details details_from_args(const DetailArgs& a) {
  return model::Details{a.original, a.interaction_date, a.action, a.portion,
                        a.context,  a.note,             a.artifact};
}

// A default Details has every optional detail empty, so this is true only when no detail argument
// was given at all.
bool no_detail_given(const DetailArgs& a) {
  return model::details_eq(details_from_args(a), model::Details{});
}

// This is a linear scan; a name given twice in clear acts like a name given once.
bool clear_names(const std::vector<std::string>& clear, std::string_view name) {
  for (const std::string& c : clear) {
    if (c == name) return true;
  }
  return false;
}

// {"operation": op, "record": record, "replayed": replayed?}, keys appended in byte order.
Value operation_result(std::string_view operation, const model::Record& record,
                       std::optional<bool> replayed) {
  Object obj;
  obj.reserve(3);
  obj.insert("operation", Value::string(std::string(operation)));
  obj.insert("record", model::record_to_value(record));
  // The replayed key is omitted for edit (nullopt). It is false for a fresh add or rm and true for
  // a replay.
  if (replayed) obj.insert("replayed", Value::boolean(*replayed));
  return Value::object(std::move(obj));
}

std::string records_dir(const std::string& root) { return join_path(root, "records"); }

// A replay confirms a file that an earlier run may have renamed into place and then been
// stopped before it flushed the directory; the flush that run would have ended with is made
// here, so that nothing is confirmed that a power loss could still take away.
model::Status flush_records_dir(const std::string& root) {
  return map_dir_sync_error(sync_dir(records_dir(root)));
}

}  // namespace

// For example, id abc gives <root>/records/abc.json. An ID that fails validate_id never becomes a
// path.
model::Result<std::string> record_path(const std::string& root, std::string_view id) {
  if (auto valid = model::validate_id(id); !valid) return fail(valid.error());
  std::string name(id);
  name += ".json";
  return join_path(records_dir(root), name);
}

model::Result<model::Record> read_record(const std::string& root, std::string_view id) {
  auto path = record_path(root, id);
  if (!path) return fail(path.error());
  auto stored = model::read_record_file(*path);
  if (!stored) return fail(stored.error());
  // An absent file is not an I/O error: read_record_file reports absence as an empty optional,
  // which becomes the not-found message.
  if (!stored->has_value()) return fail_message(not_found_message(id));
  if (auto sound = model::validate_record(**stored, id); !sound) return fail(sound.error());
  return std::move(**stored);
}

// For example, expected 2 against current 3 gives a conflict carrying 3 with "revision conflict:
// expected 2, current 3; …".
model::Status check_revision(std::uint64_t current, std::uint64_t expected) {
  if (current == expected) return {};
  return fail(model::app_error_conflict(current, revision_conflict_message(expected, current)));
}

model::Result<Value> get_record(const Store& store, const std::string& id) {
  auto record = read_record(store.root, id);
  if (!record) return fail(record.error());
  Object obj;
  obj.insert("record", model::record_to_value(*record));
  return Value::object(std::move(obj));
}

model::Result<Value> add_record(const Store& store, const AddCommand& command) {
  std::string id;
  if (command.id) {
    id = *command.id;
  } else {
    auto generated = new_record_id();
    if (!generated) return fail(generated.error());
    id = std::move(*generated);
  }
  model::Interaction interaction{command.material, command.actor,
                                 details_from_args(command.details)};
  // The interaction is validated before the file is read, so bad input is reported even when the
  // ID is already taken.
  if (auto valid = model::validate_interaction(interaction); !valid) return fail(valid.error());
  auto path = record_path(store.root, id);
  if (!path) return fail(path.error());
  auto stored = model::read_record_file(*path);
  if (!stored) return fail(stored.error());

  // A new record is written at revision 1, with recorded_at taken from the clock only now.
  if (!stored->has_value()) {
    auto recorded_at = now_ms();
    if (!recorded_at) return fail(recorded_at.error());
    // A record stamped after 9999 would be refused by every later read; write none.
    if (*recorded_at > model::kMaxRecordedAtMs) return fail_message(kClockOutOfRange);
    model::Record record = model::Live{model::kSchemaVersion, id, 1, *recorded_at,
                                       std::move(interaction)};
    if (auto written = write_record_atomically(*path, record); !written) {
      return fail(written.error());
    }
    return operation_result("add", record, false);
  }

  const model::Record& existing = **stored;
  if (auto sound = model::validate_record(existing, id); !sound) return fail(sound.error());
  const auto* live = std::get_if<model::Live>(&existing);
  // A retry of the same add finds a live record at revision 1 with an equal interaction. An edited
  // record (revision above 1), a deleted one or a different interaction falls through to the
  // ID-used conflict.
  if (live != nullptr && live->revision == 1 && model::interaction_eq(live->interaction, interaction)) {
    if (auto flushed = flush_records_dir(store.root); !flushed) return fail(flushed.error());
    return operation_result("add", existing, true);
  }
  // The conflict carries the stored revision, whether the record is live or a receipt.
  const std::uint64_t revision = model::record_revision(existing);
  return fail(model::app_error_conflict(revision, id_used_message(id, revision)));
}

model::Status apply_detail_edits(model::Details& details, const DetailArgs& values,
                                 const std::vector<std::string>& clear) {
  struct Row {
    std::string_view clear_name;
    std::optional<std::string> model::Details::*field;
    const std::optional<std::string>* value;
  };
  // The order of the table fixes which field is reported first when several are both set and
  // cleared. For example, clear ["note"] together with a note value gives "cannot set and clear
  // note together". A clear name that is not in the table is ignored.
  const Row rows[] = {
      {"original", &model::Details::original, &values.original},
      {"interaction-date", &model::Details::interaction_date, &values.interaction_date},
      {"action", &model::Details::action, &values.action},
      {"portion", &model::Details::portion, &values.portion},
      {"context", &model::Details::context, &values.context},
      {"note", &model::Details::note, &values.note},
      {"artifact", &model::Details::artifact, &values.artifact},
  };
  for (const Row& row : rows) {
    const bool cleared = clear_names(clear, row.clear_name);
    if (cleared && row.value->has_value()) {
      return fail_message(set_and_clear_message(row.clear_name));
    }
    if (cleared) {
      (details.*row.field).reset();
    } else if (row.value->has_value()) {
      details.*row.field = **row.value;
    }
  }
  return {};
}

model::Result<Value> edit_record(const Store& store, const EditCommand& command) {
  // An edit that changes nothing is refused before the record is read.
  if (!command.material && !command.actor && no_detail_given(command.details) &&
      command.clear.empty()) {
    return fail_message(kEditNothing);
  }
  auto record = read_record(store.root, command.id);
  if (!record) return fail(record.error());
  const std::uint64_t revision = model::record_revision(*record);
  // The revision is checked before deletion. A stale revision on a deleted record gets the
  // revision conflict; a matching one gets the "is deleted" conflict.
  if (auto same = check_revision(revision, command.if_revision); !same) return fail(same.error());
  auto* live = std::get_if<model::Live>(&*record);
  if (live == nullptr) {
    return fail(model::app_error_conflict(revision, deleted_message(command.id)));
  }

  model::Interaction& interaction = live->interaction;
  // The changes go into the decoded copy and the whole interaction is validated afterwards, so
  // nothing partial is written.
  if (command.material) interaction.material = *command.material;
  if (command.actor) interaction.actor = *command.actor;
  if (auto applied = apply_detail_edits(interaction.details, command.details, command.clear);
      !applied) {
    return fail(applied.error());
  }
  if (auto valid = model::validate_interaction(interaction); !valid) return fail(valid.error());
  if (live->revision == kMaxRevision) return fail_message(kRevisionExhausted);
  // id and recorded_at_ms are kept unchanged; only the interaction and the revision change in the
  // written file.
  live->revision += 1;

  auto path = record_path(store.root, command.id);
  if (!path) return fail(path.error());
  if (auto written = write_record_atomically(*path, *record); !written) {
    return fail(written.error());
  }
  return operation_result("edit", *record, std::nullopt);
}

model::Result<Value> remove_record(const Store& store, const RmCommand& command) {
  auto record = read_record(store.root, command.id);
  if (!record) return fail(record.error());
  if (const auto* receipt = std::get_if<model::Deleted>(&*record)) {
    // For example, rm --if-revision 4 on a record at revision 4 writes receipt 5. Repeating it
    // sees 5 == 4 + 1 and replays. The max test keeps if_revision + 1 from wrapping to 0.
    if (command.if_revision != kMaxRevision && command.if_revision + 1 == receipt->revision) {
      if (auto flushed = flush_records_dir(store.root); !flushed) return fail(flushed.error());
      return operation_result("rm", *record, true);
    }
    return fail(model::app_error_conflict(receipt->revision,
                                          already_deleted_message(command.id, receipt->revision)));
  }
  if (auto same = check_revision(model::record_revision(*record), command.if_revision); !same) {
    return fail(same.error());
  }
  // Once the check has passed, if_revision equals the current revision, so the maximum leaves no
  // next revision for the receipt.
  if (command.if_revision == kMaxRevision) return fail_message(kRevisionExhausted);

  model::Record receipt = model::Deleted{model::kSchemaVersion, command.id, command.if_revision + 1};
  auto path = record_path(store.root, command.id);
  if (!path) return fail(path.error());
  if (auto written = write_record_atomically(*path, receipt); !written) {
    return fail(written.error());
  }
  return operation_result("rm", receipt, false);
}

model::Result<std::string> new_record_id() {
  unsigned char bytes[16];
  if (auto drawn = platform::random_bytes(bytes, sizeof bytes); !drawn) {
    return fail_io(drawn.error());
  }
  // Only the top bits of bytes 6 and 8 are forced; the other 122 bits stay random.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 10
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex digits: 32 digits and 4
    // hyphens, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

model::Result<std::uint64_t> now_ms() {
  auto now = platform::realtime_now();
  if (!now) return fail_io(now.error());
  // A clock set before the epoch cannot be stored as an unsigned millisecond count.
  if (now->seconds < 0) return fail_message(kClockBeforeEpoch);
  const auto seconds = static_cast<std::uint64_t>(now->seconds);
  const auto millis = static_cast<std::uint64_t>(now->nanoseconds) / 1000000u;
  // millis is 0 to 999. This test keeps seconds * 1000 + millis within uint64 without computing
  // the product first.
  if (seconds > (kMaxRevision - millis) / 1000u) return fail_message(kClockOutOfRange);
  return seconds * 1000u + millis;
}

}  // namespace sorvik::store
