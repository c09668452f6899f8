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
using platform::json::Type;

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

// Stage 1: the record object, its "status" settled and every other member buffered in
// file order as a value tree. Every error has a position.
bool read_record_object(Reader& r, Tree& members, Variant& variant) {
  if (r.peek() != '{') return refuse_value(r, kExpectedRecord);
  if (!r.begin_object()) return false;
  bool have_status = false;
  std::string_view key;
  for (bool first = true;; first = false) {
    Reader::Step step = r.next_member(first, key);
    if (step == Reader::Step::kEnd) break;
    if (step == Reader::Step::kError) return false;
    if (key == "status") {
      if (have_status) return r.fail(fill_template(kDuplicateField, {"status"}), r.offset());
      have_status = true;
      if (!r.read_colon() || !deserialize_record_tag(r, variant)) return false;
    } else if (!r.read_colon() || !r.read_value(members, key)) {
      return false;
    }
  }
  if (!have_status) return r.fail(fill_template(kMissingField, {"status"}), r.offset());
  return true;
}

// Stage 2: the buffered members matched to the fields of the variant. No error here has a
// position.
class FieldDecoder {
 public:
  explicit FieldDecoder(const Tree& tree) : tree_(tree) {}
  const std::string& error() const { return error_; }

  bool decode_live(Live& out) {
    FieldSet fields(kLiveFields, kLiveFieldList);
    bool ok = walk(0, tree_.size(), fields, [&](std::size_t f, std::size_t node) {
      switch (f) {
        case 0: return decode_u32(node, out.schema_version);
        case 1: return decode_string(node, out.id);
        case 2: return decode_u64(node, out.revision);
        case 3: return decode_u64(node, out.recorded_at_ms);
        default: return interaction_from_content(node, out.interaction);
      }
    });
    return ok && check_missing(fields);
  }

  bool decode_deleted(Deleted& out) {
    FieldSet fields(kDeletedFields, kDeletedFieldList);
    bool ok = walk(0, tree_.size(), fields, [&](std::size_t f, std::size_t node) {
      switch (f) {
        case 0: return decode_u32(node, out.schema_version);
        case 1: return decode_string(node, out.id);
        default: return decode_u64(node, out.revision);
      }
    });
    return ok && check_missing(fields);
  }

 private:
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // Walks the sibling values from begin to end: each name is matched to one of fields, and
  // field(index, node) decodes the value.
  template <std::size_t N, class F>
  bool walk(std::size_t begin, std::size_t end, FieldSet<N>& fields, F&& field) {
    for (std::size_t node = begin; node < end; node = tree_[node].end) {
      auto f = fields.meet(tree_.key(tree_[node]));
      if (!f) return fail(std::move(f).error());
      if (!field(*f, node)) return false;
    }
    return true;
  }

  template <std::size_t N>
  bool check_missing(const FieldSet<N>& fields) {
    if (auto missing = fields.missing()) return fail(std::move(*missing));
    return true;
  }

  bool wrong_type(std::size_t node, std::string_view expected) {
    return fail(fill_template(kInvalidType, {describe_value(tree_, node), expected}));
  }

  bool decode_number(std::size_t node, std::uint64_t max, std::string_view expected, std::uint64_t& out) {
    const platform::json::Node& n = tree_[node];
    if (n.type != Type::kNumber) return wrong_type(node, expected);
    if (auto err = unsigned_field_error(n.number, max, expected)) return fail(std::move(*err));
    out = n.number.u;
    return true;
  }

  bool decode_u32(std::size_t node, std::uint32_t& out) {
    std::uint64_t v = 0;
    if (!decode_number(node, std::numeric_limits<std::uint32_t>::max(), kExpectedU32, v)) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }

  bool decode_u64(std::size_t node, std::uint64_t& out) {
    return decode_number(node, std::numeric_limits<std::uint64_t>::max(), kExpectedU64, out);
  }

  bool decode_string(std::size_t node, std::string& out) {
    if (tree_[node].type != Type::kString) return wrong_type(node, kExpectedString);
    out.assign(tree_.text(tree_[node]));
    return true;
  }

  bool interaction_from_content(std::size_t node, Interaction& out) {
    if (tree_[node].type != Type::kObject) return wrong_type(node, kExpectedInteraction);
    FieldSet fields(kInteractionFields, kInteractionFieldList);
    bool ok = walk(node + 1, tree_[node].end, fields, [&](std::size_t f, std::size_t member) {
      switch (f) {
        case 0: return decode_string(member, out.material);
        case 1: return decode_string(member, out.actor);
        default: return details_from_content(member, out.details);
      }
    });
    return ok && check_missing(fields);
  }

  bool details_from_content(std::size_t node, Details& out) {
    if (tree_[node].type != Type::kObject) return wrong_type(node, kExpectedDetails);
    FieldSet fields(kDetailsFields, kDetailsFieldList);
    return walk(node + 1, tree_[node].end, fields, [&](std::size_t f, std::size_t member) {
      const platform::json::Node& n = tree_[member];
      std::optional<std::string>& detail = out.*kDetailsMembers[f];
      if (n.type == Type::kNull) {
        detail.reset();
        return true;
      }
      if (n.type != Type::kString) return wrong_type(member, kExpectedString);
      detail.emplace(tree_.text(n));
      return true;
    });
  }

  const Tree& tree_;
  std::string error_;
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
  Tree members;
  members.reserve(24);  // a live record in the writer's layout has 15 buffered values
  Variant variant = Variant::kLive;
  if (!read_record_object(r, members, variant)) return platform::unexpected(positioned(r));

  FieldDecoder fields(members);
  Record record;
  if (variant == Variant::kLive) {
    Live live;
    if (!fields.decode_live(live)) return platform::unexpected(DecodeError{fields.error(), std::nullopt, 0});
    record = std::move(live);
  } else {
    Deleted deleted;
    if (!fields.decode_deleted(deleted)) {
      return platform::unexpected(DecodeError{fields.error(), std::nullopt, 0});
    }
    record = std::move(deleted);
  }

  // Stage 3, only for a record that the first two accepted.
  if (r.peek() != Reader::kEnd) {
    r.fail(platform::json::kTrailingCharacters, r.offset() + 1);
    return platform::unexpected(positioned(r));
  }
  return record;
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
