#include "model/record_reader.h"

#include <array>
#include <limits>
#include <utility>

#include "model/decode_text.h"
#include "model/file_probe.h"
#include "platform/json_reader.h"

namespace sorvik::model {
namespace {

using platform::json::Reader;
using platform::json::Tree;

constexpr std::string_view kExpectedRecord = "internally tagged enum Record";
constexpr std::string_view kExpectedVariant = "variant identifier";
constexpr std::string_view kExpectedInteraction = "struct Interaction";
constexpr std::string_view kExpectedDetails = "struct Details";
constexpr std::string_view kVariantList = "`live` or `deleted`";
constexpr std::string_view kLiveFieldList =
    "one of `schema_version`, `id`, `revision`, `recorded_at_ms`, `interaction`";
constexpr std::string_view kDeletedFieldList = "one of `schema_version`, `id`, `revision`";
constexpr std::string_view kInteractionFieldList = "one of `material`, `actor`, `details`";
constexpr std::string_view kDetailsFieldList =
    "one of `original`, `interaction_date`, `action`, `portion`, `context`, `note`, `artifact`";

// Member names in declaration order; a name's index is its field.
constexpr std::array<std::string_view, 5> kLiveFields = {"schema_version", "id", "revision",
                                                         "recorded_at_ms", "interaction"};
constexpr std::array<std::string_view, 3> kDeletedFields = {"schema_version", "id", "revision"};
constexpr std::array<std::string_view, 3> kInteractionFields = {"material", "actor", "details"};
constexpr std::array<std::string_view, 7> kDetailsFields = {
    "original", "interaction_date", "action", "portion", "context", "note", "artifact"};
constexpr std::array<std::optional<std::string> Details::*, 7> kDetailsMembers = {
    &Details::original, &Details::interaction_date, &Details::action,  &Details::portion,
    &Details::context,  &Details::note,             &Details::artifact};

enum class Variant : std::uint8_t { kLive, kDeleted };

DecodeError positioned(const Reader& r) {
  platform::json::Position p = platform::json::position_at(r.text(), r.error_offset());
  return DecodeError{r.error_message(), p.line, p.column};
}

// The value of "status", read straight from the text.
bool deserialize_record_tag(Reader& r, Variant& variant) {
  if (r.peek() != '"') return refuse_value(r, kExpectedVariant);
  std::string_view text;
  if (!r.read_string(text)) return false;
  if (text == "live") {
    variant = Variant::kLive;
  } else if (text == "deleted") {
    variant = Variant::kDeleted;
  } else {
    return r.fail(fill_template(kUnknownVariant, {text, kVariantList}), r.offset());
  }
  return true;
}

// Reads the record object in one pass and keeps no value it does not need.
//
// Two kinds of error, found in two orders. A syntax error, or one in "status", ends the read
// where it is met and carries a position. The other members are matched to fields as they
// come, before "status" is known (it may come last), so each variant keeps the first field
// error it meets in file order; the one of the variant that "status" names is reported,
// without position, once the whole object has been read. Every field of a deletion receipt
// is a field of a live record, in the same place, so the values are decoded once, as a live
// record's, and the receipt takes its three from there.
class RecordDecoder {
 public:
  explicit RecordDecoder(Reader& r) : r_(r) {}

  // False when the reader failed.
  bool read_object(Variant& variant) {
    if (r_.peek() != '{') return refuse_value(r_, kExpectedRecord);
    if (!r_.begin_object()) return false;
    bool have_status = false;
    std::string_view key;
    for (bool first = true;; first = false) {
      Reader::Step step = r_.next_member(first, key);
      if (step == Reader::Step::kEnd) break;
      if (step == Reader::Step::kError) return false;
      if (key == "status") {
        if (have_status) return r_.fail(fill_template(kDuplicateField, {"status"}), r_.offset());
        have_status = true;
        if (!r_.read_colon() || !deserialize_record_tag(r_, variant)) return false;
      } else if (!member(key)) {
        return false;
      }
    }
    if (!have_status) return r_.fail(fill_template(kMissingField, {"status"}), r_.offset());
    return true;
  }

  // The record of variant, or its field error, once read_object has succeeded.
  platform::Expected<Record, std::string> take(Variant variant) {
    if (variant == Variant::kLive) {
      if (live_error_) return platform::unexpected(std::move(*live_error_));
      if (auto missing = live_fields_.missing()) return platform::unexpected(std::move(*missing));
      return Record(std::move(live_));
    }
    if (deleted_error_) return platform::unexpected(std::move(*deleted_error_));
    if (auto missing = deleted_fields_.missing()) return platform::unexpected(std::move(*missing));
    Deleted deleted;
    deleted.schema_version = live_.schema_version;
    deleted.id = std::move(live_.id);
    deleted.revision = live_.revision;
    return Record(std::move(deleted));
  }

 private:
  // A member other than "status", its name just read (it may sit in the reader's scratch
  // space, so it is matched before the value is read).
  bool member(std::string_view key) {
    meet_unless_failed(deleted_fields_, key, deleted_error_);
    std::optional<std::size_t> field = meet_unless_failed(live_fields_, key, live_error_);
    if (!r_.read_colon()) return false;
    // Once the live record has failed, so has the receipt (at this member or before it).
    if (!field) return r_.skip_value();
    if (!decode_live_field(*field)) return false;
    if (error_) {
      if (!deleted_error_) deleted_error_ = *error_;
      live_error_ = std::move(error_);
      error_.reset();
    }
    return true;
  }

  // The field that name matches, unless error already holds an earlier error; a name that
  // matches no field, or one met before, becomes that error.
  template <std::size_t N>
  static std::optional<std::size_t> meet_unless_failed(FieldSet<N>& fields, std::string_view name,
                                                       std::optional<std::string>& error) {
    if (error) return std::nullopt;
    auto f = fields.meet(name);
    if (f) return *f;
    error = std::move(f).error();
    return std::nullopt;
  }

  bool decode_live_field(std::size_t field) {
    switch (field) {
      case 0: return decode_u32(live_.schema_version);
      case 1: return decode_string(live_.id);
      case 2: return decode_u64(live_.revision);
      case 3: return decode_u64(live_.recorded_at_ms);
      default: return decode_interaction(live_.interaction);
    }
  }

  // The decoders below read one value. They return false only when the reader failed; a
  // value that does not fit its field is read all the same, and error_ says why it does not.

  // At a value of the wrong kind: error_ names it by its first token.
  bool wrong_type(std::string_view expected) {
    std::string what;
    int c = r_.peek();
    if (c == '[' || c == '{') {
      what = c == '[' ? "sequence" : "map";
      if (!r_.skip_value()) return false;
    } else {
      scalar_.clear();
      if (!r_.read_value(scalar_)) return false;
      what = describe_value(scalar_, 0);
    }
    error_ = fill_template(kInvalidType, {what, expected});
    return true;
  }

  bool decode_number(std::uint64_t max, std::string_view expected, std::uint64_t& out) {
    int c = r_.peek();
    if (c != '-' && (c < '0' || c > '9')) return wrong_type(expected);
    platform::json::Number n;
    if (!r_.read_number(n)) return false;
    if (auto err = unsigned_field_error(n, max, expected)) {
      error_ = std::move(err);
    } else {
      out = n.u;
    }
    return true;
  }

  bool decode_u32(std::uint32_t& out) {
    std::uint64_t v = 0;
    if (!decode_number(std::numeric_limits<std::uint32_t>::max(), kExpectedU32, v)) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }

  bool decode_u64(std::uint64_t& out) {
    return decode_number(std::numeric_limits<std::uint64_t>::max(), kExpectedU64, out);
  }

  bool decode_string(std::string& out) {
    if (r_.peek() != '"') return wrong_type(kExpectedString);
    std::string_view text;
    if (!r_.read_string(text)) return false;
    out.assign(text);
    return true;
  }

  // The members of an object, each name matched to one of fields and its value decoded by
  // field(index); after the first error the rest is only read.
  template <std::size_t N, class F>
  bool decode_members(FieldSet<N>& fields, F&& field) {
    if (!r_.begin_object()) return false;
    std::string_view key;
    for (bool first = true;; first = false) {
      Reader::Step step = r_.next_member(first, key);
      if (step == Reader::Step::kEnd) break;
      if (step == Reader::Step::kError) return false;
      std::optional<std::size_t> f = meet_unless_failed(fields, key, error_);
      if (!r_.read_colon()) return false;
      if (!(f ? field(*f) : r_.skip_value())) return false;
    }
    return true;
  }

  bool decode_interaction(Interaction& out) {
    if (r_.peek() != '{') return wrong_type(kExpectedInteraction);
    FieldSet fields(kInteractionFields, kInteractionFieldList);
    bool ok = decode_members(fields, [&](std::size_t f) {
      switch (f) {
        case 0: return decode_string(out.material);
        case 1: return decode_string(out.actor);
        default: return decode_details(out.details);
      }
    });
    if (ok && !error_) error_ = fields.missing();
    return ok;
  }

  bool decode_details(Details& out) {
    if (r_.peek() != '{') return wrong_type(kExpectedDetails);
    FieldSet fields(kDetailsFields, kDetailsFieldList);
    return decode_members(fields, [&](std::size_t f) {
      std::optional<std::string>& detail = out.*kDetailsMembers[f];
      int c = r_.peek();
      if (c == 'n') {
        if (!r_.skip_value()) return false;
        detail.reset();
        return true;
      }
      if (c != '"') return wrong_type(kExpectedString);
      std::string_view text;
      if (!r_.read_string(text)) return false;
      detail.emplace(text);
      return true;
    });
  }

  Reader& r_;
  FieldSet<kLiveFields.size()> live_fields_{kLiveFields, kLiveFieldList};
  FieldSet<kDeletedFields.size()> deleted_fields_{kDeletedFields, kDeletedFieldList};
  std::optional<std::string> live_error_;
  std::optional<std::string> deleted_error_;
  // The error of the value being decoded.
  std::optional<std::string> error_;
  Live live_;
  // One scalar at a time, to name a value of the wrong kind.
  Tree scalar_;
};

}  // namespace

std::string DecodeError::display() const {
  if (!line) return message;
  std::string out = message;
  out += " at line ";
  out += std::to_string(*line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

platform::Expected<Record, DecodeError> decode_record(std::string_view bytes) {
  Reader r(bytes);
  RecordDecoder decoder(r);
  Variant variant = Variant::kLive;
  if (!decoder.read_object(variant)) return platform::unexpected(positioned(r));
  auto record = decoder.take(variant);
  if (!record) return platform::unexpected(DecodeError{std::move(record).error(), std::nullopt, 0});

  // Only a record whose object was accepted is checked for what follows it.
  if (r.peek() != Reader::kEnd) {
    r.fail(platform::json::kTrailingCharacters, r.offset() + 1);
    return platform::unexpected(positioned(r));
  }
  return std::move(*record);
}

Result<std::optional<Record>> read_record_file(const std::string& path, std::string& buffer) {
  auto present = read_regular_file(path, buffer);
  if (!present) return fail(std::move(present).error());
  if (!*present) return std::optional<Record>();

  auto record = decode_record(buffer);
  if (!record) {
    return fail_message(fill_template(kInvalidStorage, {display_path(path), record.error().display()}));
  }
  return std::optional<Record>(std::move(*record));
}

Result<std::optional<Record>> read_record_file(const std::string& path) {
  std::string buffer;
  return read_record_file(path, buffer);
}

}  // namespace sorvik::model
