/*
 * Writes record documents through PrettyWriter one member at a time: status, schema_version, id
 * and revision, then, for a live record only, recorded_at_ms and the interaction object. The
 * member writers are exported so that other documents, such as the marks file, reuse the same
 * schema_version layout.
 */
#include "model/record_file.h"

namespace sorvik::model {

using platform::json::PrettyWriter;

void write_record_tag_pretty(PrettyWriter& w, std::string_view variant_name) {
  w.string_member("status", variant_name);
}

void write_schema_version_pretty(PrettyWriter& w, std::uint32_t value) {
  w.unsigned_member("schema_version", value);
}

namespace {

void write_detail(PrettyWriter& w, std::string_view name, const std::optional<std::string>& v) {
  w.key(name);
  // An absent detail is still written, as null, so every details key always appears; this keeps a
  // live record at a fixed line count. A present empty string is written as "".
  if (v) {
    w.string_value(*v);
  } else {
    w.null_value();
  }
}

}  // namespace

void write_interaction_pretty(PrettyWriter& w, const Interaction& interaction) {
  w.key("interaction");
  w.begin_object();
  w.string_member("material", interaction.material);
  w.string_member("actor", interaction.actor);
  w.key("details");
  w.begin_object();
  const Details& d = interaction.details;
  write_detail(w, "original", d.original);
  write_detail(w, "interaction_date", d.interaction_date);
  write_detail(w, "action", d.action);
  write_detail(w, "portion", d.portion);
  write_detail(w, "context", d.context);
  write_detail(w, "note", d.note);
  write_detail(w, "artifact", d.artifact);
  w.end_object();
  w.end_object();
}

platform::IoStatus write_record_pretty(int fd, const Record& record) {
  PrettyWriter w(fd);
  w.begin_object();
  write_record_tag_pretty(w, record_status(record));
  write_schema_version_pretty(w, record_schema_version(record));
  w.string_member("id", record_id(record));
  w.unsigned_member("revision", record_revision(record));
  // A deletion receipt stops after revision, which gives its six-line document.
  if (const Live* live = std::get_if<Live>(&record)) {
    w.unsigned_member("recorded_at_ms", live->recorded_at_ms);
    write_interaction_pretty(w, live->interaction);
  }
  w.end_object();
  // finish reports the first failed write, if any.
  return w.finish();
}

}  // namespace sorvik::model
