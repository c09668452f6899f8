/*
 * Turns records and marks into the JSON values carried by command results, and writes the same
 * record text straight into a string. record_to_value builds an Object tree whose members are
 * inserted in key byte order. append_record_compact spells out that same key order and layout by
 * hand, so the two must change together. A Live record adds the interaction and recorded_at_ms
 * members; any other record carries only id, revision, schema_version and status.
 */
#include "model/values.h"

namespace sorvik::model {

using platform::json::Object;
using platform::json::Value;

namespace {

// An absent text becomes JSON null rather than an omitted member, so all seven details keys are
// present in every live record.
Value optional_text(const std::optional<std::string>& v) {
  return v ? Value::string(*v) : Value::null();
}

}  // namespace

Value serialize_record_tag_value(const Record& record) {
  return Value::string(std::string(record_status(record)));
}

Value serialize_schema_version_value(std::uint32_t schema_version) {
  return Value::unsigned_int(schema_version);
}

// Members are inserted in key byte order, so each insert is an append.
Value record_to_value(const Record& record) {
  Object obj;
  // Six is the member count of a live record; a deletion receipt fills only four of them.
  obj.reserve(6);
  obj.insert("id", Value::string(record_id(record)));
  // Only the Live alternative has an interaction; for any other alternative both the interaction
  // and recorded_at_ms members are skipped.
  const Live* live = std::get_if<Live>(&record);
  if (live) {
    const Interaction& in = live->interaction;
    const Details& d = in.details;
    Object details;
    details.reserve(7);
    // The seven detail keys go in alphabetically, from action to portion, which keeps every insert
    // an append.
    details.insert("action", optional_text(d.action));
    details.insert("artifact", optional_text(d.artifact));
    details.insert("context", optional_text(d.context));
    details.insert("interaction_date", optional_text(d.interaction_date));
    details.insert("note", optional_text(d.note));
    details.insert("original", optional_text(d.original));
    details.insert("portion", optional_text(d.portion));
    // actor, details, material is also byte order, so details sits between the two plain strings.
    Object interaction;
    interaction.reserve(3);
    interaction.insert("actor", Value::string(in.actor));
    interaction.insert("details", Value::object(std::move(details)));
    interaction.insert("material", Value::string(in.material));
    obj.insert("interaction", Value::object(std::move(interaction)));
    obj.insert("recorded_at_ms", Value::unsigned_int(live->recorded_at_ms));
  }
  obj.insert("revision", Value::unsigned_int(record_revision(record)));
  obj.insert("schema_version", serialize_schema_version_value(record_schema_version(record)));
  // The compact writer does not call record_status; it writes "live" or "deleted" according to
  // whether the record is Live.
  obj.insert("status", serialize_record_tag_value(record));
  return Value::object(std::move(obj));
}

namespace {

// The same null rule as optional_text, written directly as text.
void append_optional_text(std::string& out, const std::optional<std::string>& v) {
  if (v) {
    platform::json::append_json_string(out, *v);
  } else {
    out += "null";
  }
}

}  // namespace

// Keys in byte order, as the value tree would print them.
void append_record_compact(std::string& out, const Record& record) {
  using platform::json::append_json_string;
  using platform::json::append_unsigned;
  // Each literal closes the previous member and opens the next quoted key, so the text follows the
  // key order of record_to_value.
  out += "{\"id\":";
  append_json_string(out, record_id(record));
  const Live* live = std::get_if<Live>(&record);
  if (live) {
    const Interaction& in = live->interaction;
    const Details& d = in.details;
    out += ",\"interaction\":{\"actor\":";
    append_json_string(out, in.actor);
    out += ",\"details\":{\"action\":";
    append_optional_text(out, d.action);
    out += ",\"artifact\":";
    append_optional_text(out, d.artifact);
    out += ",\"context\":";
    append_optional_text(out, d.context);
    out += ",\"interaction_date\":";
    append_optional_text(out, d.interaction_date);
    out += ",\"note\":";
    append_optional_text(out, d.note);
    out += ",\"original\":";
    append_optional_text(out, d.original);
    out += ",\"portion\":";
    append_optional_text(out, d.portion);
    // Closes details, writes material, then closes interaction before recorded_at_ms.
    out += "},\"material\":";
    append_json_string(out, in.material);
    out += "},\"recorded_at_ms\":";
    append_unsigned(out, live->recorded_at_ms);
  }
  out += ",\"revision\":";
  append_unsigned(out, record_revision(record));
  out += ",\"schema_version\":";
  append_unsigned(out, record_schema_version(record));
  // live is non-null exactly when the record holds the Live alternative.
  out += live ? ",\"status\":\"live\"}" : ",\"status\":\"deleted\"}";
}

// revision comes before state because of byte order; the state text comes from mark_state_name.
Value mark_to_value(const Mark& mark) {
  Object obj;
  obj.reserve(2);
  obj.insert("revision", Value::unsigned_int(mark.revision));
  obj.insert("state", Value::string(std::string(mark_state_name(mark.state))));
  return Value::object(std::move(obj));
}

}  // namespace sorvik::model
