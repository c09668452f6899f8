/*
 * Decodes and writes the marks document, a JSON object of a schema version and a map from material
 * reference to mark. decode_marks hands a Reader to read_marks, which checks the members through
 * read_fields; "materials" goes to deserialize_unique_materials, and each mark goes to read_mark.
 * Any failure is recorded in the reader with fail(), and the parsers stop at once. positioned then
 * turns the offset of that failure into a line and column. write_marks_pretty emits the same
 * members in the same order, with materials in MarkMap order.
 */
#include "model/marks_file.h"

#include <array>
#include <limits>

#include "model/decode_text.h"
#include "model/record_file.h"
#include "platform/json_pretty.h"
#include "platform/json_reader.h"

namespace sorvik::model {
namespace {

using platform::json::Reader;

constexpr std::string_view kExpectedMarks = "struct Marks";
constexpr std::string_view kExpectedMaterials = "unique material references";
constexpr std::string_view kExpectedMark = "struct Mark";
constexpr std::string_view kMarksFieldList = "`schema_version` or `materials`";
constexpr std::string_view kMarkFieldList = "`revision` or `state`";
constexpr std::string_view kStateList = "one of `focus`, `later`, `none`";
constexpr std::string_view kDuplicateMaterial = "duplicate material reference";

// Member names in declaration order; a name's index is its field.
constexpr std::array<std::string_view, 2> kMarksFields = {"schema_version", "materials"};
constexpr std::array<std::string_view, 2> kMarkFields = {"revision", "state"};

std::string positioned(const Reader& r) {
  platform::json::Position p = platform::json::position_at(r.text(), r.error_offset());
  std::string out = r.error_message();
  out += " at line ";
  out += std::to_string(p.line);
  out += " column ";
  out += std::to_string(p.column);
  return out;
}

// The repeated-material error, reported once the repeated entry is complete: just after
// its mark and the white space behind it, and after the closing brace of "materials" when
// that comes next.
bool duplicate_material_error(Reader& r) {
  if (r.peek() == '}') r.advance();
  return r.fail(kDuplicateMaterial, r.offset());
}

bool is_number_start(int c) { return c == '-' || (c >= '0' && c <= '9'); }

bool read_unsigned(Reader& r, std::uint64_t max, std::string_view expected, std::uint64_t& out) {
  // A '-' passes this check, so a negative number is read and then judged by unsigned_field_error
  // against max, not refused as a value of the wrong kind.
  if (!is_number_start(r.peek())) return refuse_value(r, expected);
  platform::json::Number n;
  if (!r.read_number(n)) return false;
  // The text from unsigned_field_error becomes the failure, at the offset just past the number.
  // For schema_version, max is the uint32 limit, so 4294967296 fails here.
  if (auto err = unsigned_field_error(n, max, expected)) return r.fail(*err, r.offset());
  out = n.u;
  return true;
}

// A state is a string naming one of the three; anything else cannot begin one.
bool deserialize_mark_state(Reader& r, MarkState& out) {
  int c = r.peek();
  // End of input and any other non-string are told apart; the second is placed one byte further
  // on, past the offending character.
  if (c == Reader::kEnd) return r.fail(platform::json::kEofValue, r.offset());
  if (c != '"') return r.fail(platform::json::kExpectedValue, r.offset() + 1);
  std::string_view text;
  if (!r.read_string(text)) return false;
  std::optional<MarkState> state = mark_state_from_str(text);
  // Any string other than the three names fails here with the allowed list; matching is
  // byte-exact, so "Focus" fails too.
  if (!state) return r.fail(fill_template(kUnknownVariant, {text, kStateList}), r.offset());
  out = *state;
  return true;
}

// The members of the object r has just opened, each matched to one of fields; field(index)
// reads the value after the colon. Every error is at the reader's position.
template <std::size_t N, class F>
bool read_fields(Reader& r, FieldSet<N>& fields, F&& field) {
  std::string_view key;
  for (bool first = true;; first = false) {
    // next_member consumes the separating comma or the closing brace; first tells it that no comma
    // is expected yet.
    Reader::Step step = r.next_member(first, key);
    if (step == Reader::Step::kEnd) break;
    if (step == Reader::Step::kError) return false;
    // meet maps the key to its index in the field array; a key that is unknown or already met
    // comes back as an error.
    auto f = fields.meet(key);
    if (!f) return r.fail(f.error(), r.offset());
    if (!r.read_colon() || !field(*f)) return false;
  }
  // Only after the closing brace is a field that never appeared reported, at the offset just past
  // the object.
  if (auto missing = fields.missing()) return r.fail(*missing, r.offset());
  return true;
}

bool read_mark(Reader& r, Mark& out) {
  if (r.peek() != '{') return refuse_value(r, kExpectedMark);
  if (!r.begin_object()) return false;
  FieldSet fields(kMarkFields, kMarkFieldList);
  return read_fields(r, fields, [&](std::size_t f) {
    // Index 1 is "state" in kMarkFields; the only other index, 0, is "revision".
    if (f == 1) return deserialize_mark_state(r, out.state);
    return read_unsigned(r, std::numeric_limits<std::uint64_t>::max(), kExpectedU64,
                         out.revision);
  });
}

bool deserialize_unique_materials(Reader& r, MarkMap& out) {
  if (r.peek() != '{') return refuse_value(r, kExpectedMaterials);
  if (!r.begin_object()) return false;
  std::string_view key;
  for (bool first = true;; first = false) {
    Reader::Step step = r.next_member(first, key);
    if (step == Reader::Step::kEnd) break;
    if (step == Reader::Step::kError) return false;
    std::string reference(key);  // the mark's own strings reuse the reader's scratch space
    Mark mark;
    if (!r.read_colon() || !read_mark(r, mark)) return false;
    // One lower_bound search serves both the repeat check and the insertion hint. A second "x" key
    // is therefore read in full and only then refused.
    auto at = out.lower_bound(reference);
    if (at != out.end() && at->first == reference) return duplicate_material_error(r);
    out.emplace_hint(at, std::move(reference), mark);
  }
  return true;
}

bool read_marks(Reader& r, Marks& out) {
  if (r.peek() != '{') return refuse_value(r, kExpectedMarks);
  if (!r.begin_object()) return false;
  FieldSet fields(kMarksFields, kMarksFieldList);
  const bool read = read_fields(r, fields, [&](std::size_t f) {
    // Index 1 is "materials"; index 0 is schema_version. It is read as a u64 capped at the uint32
    // maximum, so the cast below cannot truncate.
    if (f == 1) return deserialize_unique_materials(r, out.materials);
    std::uint64_t version = 0;
    if (!read_unsigned(r, std::numeric_limits<std::uint32_t>::max(), kExpectedU32, version)) {
      return false;
    }
    out.schema_version = static_cast<std::uint32_t>(version);
    return true;
  });
  if (!read) return false;
  // Any byte the reader still reports after the closing brace fails as trailing characters.
  if (r.peek() != Reader::kEnd) return r.fail(platform::json::kTrailingCharacters, r.offset() + 1);
  return true;
}

}  // namespace

// Members are written in the decoder's field order, with revision before state, and the map
// iterates in byte order. Writing and decoding therefore round-trip the same layout.
platform::IoStatus write_marks_pretty(int fd, const Marks& marks) {
  platform::json::PrettyWriter w(fd);
  w.begin_object();
  write_schema_version_pretty(w, marks.schema_version);
  w.key("materials");
  w.begin_object();
  for (const auto& [reference, mark] : marks.materials) {
    w.key(reference);
    w.begin_object();
    w.unsigned_member("revision", mark.revision);
    w.string_member("state", mark_state_name(mark.state));
    w.end_object();
  }
  w.end_object();
  w.end_object();
  return w.finish();
}

platform::Expected<Marks, std::string> decode_marks(std::string_view bytes) {
  Reader r(bytes);
  Marks marks;
  if (!read_marks(r, marks)) return platform::unexpected(positioned(r));
  return marks;
}

}  // namespace sorvik::model
