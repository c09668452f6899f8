/*
 * Keeps the mark state of each material in one file, <root>/marks.json. load_marks reads it, and
 * an absent file counts as empty marks; check_marks then refuses a wrong schema, a blank material
 * or a zero revision. set_mark is a read, compare and write: it loads the whole file and checks
 * the caller's expected revision against the material's current one. It then writes the next
 * revision and replaces the whole file. list_marks only loads and reshapes, and every command
 * reloads from disk, so nothing is kept between calls.
 */
#include "store/marks.h"

#include <initializer_list>
#include <limits>
#include <string_view>
#include <utility>

#include "model/decode_text.h"
#include "model/file_probe.h"
#include "model/marks_file.h"
#include "model/validate.h"
#include "model/values.h"
#include "platform/text.h"
#include "store/atomic.h"
#include "store/records.h"

namespace sorvik::store {

using model::fail;
using model::fail_message;
using platform::fill_template;
using platform::json::Object;
using platform::json::Value;

namespace {

constexpr std::string_view kMarksFileName = "marks.json";
constexpr std::string_view kUnsupportedMarksSchema = "unsupported marks schema";
constexpr std::string_view kStoredMaterialName = "stored material";
constexpr std::string_view kMaterialName = "material";
constexpr std::string_view kInvalidStoredRevision = "invalid stored mark revision 0";


// The checks a decoded marks file must pass before anything uses it; entries are taken in
// key byte order, so the first bad entry in that order is the one reported.
model::Status check_marks(const model::Marks& marks) {
  // The schema is checked before any entry, so a file from another schema fails with this message
  // even when its entries are also bad.
  if (marks.schema_version != model::kSchemaVersion) return fail_message(kUnsupportedMarksSchema);
  for (const auto& [material, mark] : marks.materials) {
    if (auto blank = model::require_not_blank(kStoredMaterialName, material); !blank) {
      return fail(std::move(blank).error());
    }
    // set_mark treats 0 as the current revision of a material with no entry, and it only ever
    // writes current + 1. A stored 0 could not be told apart from an absent entry.
    if (mark.revision == 0) return fail_message(kInvalidStoredRevision);
  }
  return {};
}

}  // namespace

model::Result<model::Marks> load_marks(const std::string& root) {
  const std::string path = join_path(root, kMarksFileName);
  std::string bytes;
  auto present = model::read_regular_file(path, bytes);
  if (!present) return fail(std::move(present).error());
  // The empty marks returned here go through no check; set_mark stamps the schema version on them
  // before they are first written.
  if (!*present) return model::Marks{};

  auto decoded = model::decode_marks(bytes);
  if (!decoded) {
    // The decoder's own message goes into the storage template together with the displayed path,
    // so the report names the damaged file.
    return fail_message(
        fill_template(model::kInvalidStorage, {model::display_path(path), decoded.error()}));
  }
  if (auto checked = check_marks(*decoded); !checked) return fail(std::move(checked).error());
  return std::move(decoded).value();
}

model::Status write_marks_atomically(const std::string& root, const model::Marks& marks) {
  return replace_file_atomically(join_path(root, kMarksFileName),
                                 [&marks](int fd) { return model::write_marks_pretty(fd, marks); });
}

model::Result<Value> set_mark(const Store& store, const std::string& material,
                              model::MarkState state, std::uint64_t if_revision) {
  // A blank material is refused before marks.json is looked at, so a damaged file does not
  // hide the caller's own mistake.
  if (auto blank = model::require_not_blank(kMaterialName, material); !blank) {
    return fail(std::move(blank).error());
  }
  auto loaded = load_marks(store.root);
  if (!loaded) return fail(std::move(loaded).error());
  model::Marks& marks = *loaded;

  auto entry = marks.materials.find(material);
  // For example, a material with no entry has current 0, so creating it needs if_revision 0. A
  // stored revision 3 needs if_revision 3 and becomes 4.
  const std::uint64_t current = entry == marks.materials.end() ? 0 : entry->second.revision;
  if (auto checked = check_revision(current, if_revision); !checked) {
    return fail(std::move(checked).error());
  }
  // current + 1 would wrap to 0 here, and check_marks would refuse that stored 0 on every later
  // load.
  if (current == std::numeric_limits<std::uint64_t>::max()) {
    return fail_message(kRevisionExhausted);
  }

  const model::Mark mark{current + 1, state};
  if (entry == marks.materials.end()) {
    marks.materials.emplace(material, mark);
  } else {
    entry->second = mark;
  }
  // This is set on every write, so the file always carries the version that check_marks demands on
  // the next load.
  marks.schema_version = model::kSchemaVersion;
  // The whole map is rewritten. On failure the changed map is dropped, because no other code holds
  // it.
  if (auto written = write_marks_atomically(store.root, marks); !written) {
    return fail(std::move(written).error());
  }

  Object result;
  // The three keys are inserted in byte order, the same appending order that operation_result in
  // the records code keeps.
  result.reserve(3);
  result.insert("mark", model::mark_to_value(mark));
  result.insert("material", Value::string(material));
  result.insert("operation", Value::string("mark"));
  return Value::object(std::move(result));
}

model::Result<Value> list_marks(const Store& store) {
  auto loaded = load_marks(store.root);
  if (!loaded) return fail(std::move(loaded).error());

  // The map iterates in key byte order, so every insert appends.
  Object marks;
  marks.reserve(loaded->materials.size());
  for (const auto& [material, mark] : loaded->materials) {
    marks.insert(material, model::mark_to_value(mark));
  }
  Object result;
  result.insert("marks", Value::object(std::move(marks)));
  return Value::object(std::move(result));
}

}  // namespace sorvik::store
