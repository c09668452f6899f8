#include "store/list.h"

#include <fcntl.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "model/record_reader.h"
#include "model/validate.h"
#include "model/values.h"
#include "platform/posix.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "store/atomic.h"
#include "store/marks.h"
#include "store/records.h"

namespace sorvik::store {

using model::fail;
using model::fail_io;
using model::fail_message;
using platform::json::Array;
using platform::json::Object;
using platform::json::Value;

namespace {

constexpr std::string_view kRecordsDirName = "records";
constexpr std::string_view kRecordSuffix = ".json";
constexpr std::string_view kInvalidRecordFilename = "invalid record filename";
constexpr std::string_view kUnexpectedEntry = "unexpected storage entry {}";
// Large enough for any record the tool writes; grown when a file does not fit.
constexpr std::size_t kInitialBufferSize = 64 * 1024;

// Reads the file name in dir_fd into buffer to its end and returns the number of bytes. A
// symbolic link swapped in since the listing fails.
platform::IoResult<std::size_t> read_entry(int dir_fd, const char* name, std::string& buffer) {
  // O_NONBLOCK: an entry that stopped being a regular file (a FIFO) must not stall the listing.
  auto fd = platform::openat_cloexec(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return platform::unexpected(std::move(fd).error());
  platform::UniqueFd owner(*fd);
  return platform::read_to_end(owner.get(), buffer);
}

bool is_regular_entry(int dir_fd, const platform::DirReader::Entry& entry) {
  using Kind = platform::DirReader::Kind;
  if (entry.kind == Kind::kRegular) return true;
  return entry.kind == Kind::kUnknown && platform::is_regular_at(dir_fd, entry.name);
}

// The record of one listed file, with the outcome read_record gives for <root>/records/<id>.json.
// The common case (a regular file that reads and decodes) goes through the open directory;
// every other case is handed to read_record itself, so its messages are the ones reported.
model::Result<model::Record> read_listed_record(const std::string& root, int dir_fd,
                                                const platform::DirReader::Entry& entry,
                                                std::string_view id,
                                                std::string& buffer) {
  if (auto valid = model::validate_id(id); !valid) return fail(std::move(valid).error());
  if (is_regular_entry(dir_fd, entry)) {
    if (auto size = read_entry(dir_fd, entry.name, buffer)) {
      auto decoded = model::decode_record(std::string_view(buffer.data(), *size));
      if (decoded) {
        if (auto checked = model::validate_record(*decoded, id); !checked) {
          return fail(std::move(checked).error());
        }
        return std::move(decoded).value();
      }
    }
  }
  return read_record(root, id);
}

model::MarkState state_of(const model::Marks& marks, std::string_view material) {
  auto it = marks.materials.find(material);
  return it == marks.materials.end() ? model::MarkState::None : it->second.state;
}

std::size_t decimal_digits(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// The length of the compact text of a live record when none of its texts needs escapes:
// keys and punctuation, the texts with their quotes, null for absent details, the numbers.
std::size_t compact_size_hint(const model::Live& live) {
  constexpr std::size_t kFixed = 204;
  const model::Details& d = live.interaction.details;
  std::size_t n = kFixed + live.id.size() + live.interaction.material.size() +
                  live.interaction.actor.size() + 6 + decimal_digits(live.recorded_at_ms) +
                  decimal_digits(live.revision) + decimal_digits(live.schema_version);
  for (const auto* v : {&d.original, &d.interaction_date, &d.action, &d.portion, &d.context,
                        &d.note, &d.artifact}) {
    n += *v ? (*v)->size() + 2 : 4;
  }
  return n;
}

struct ListedOrder {
  std::uint64_t recorded_at_ms;
  std::size_t id_size;
};

struct SortKey {
  std::uint64_t recorded_at_ms;
  std::string_view id;
  std::size_t index;
};

// For each place of the listing, the index in kept of the text that belongs there; order[i]
// holds the sort fields of kept[i].
std::vector<std::size_t> list_order_sources(const Array& kept,
                                            const std::vector<ListedOrder>& order) {
  // The keys look into the finished texts, which do not move while the keys are sorted;
  // each text starts with {"id":" and the ID, which never needs escaping.
  constexpr std::size_t kIdOffset = 7;
  std::vector<SortKey> keys;
  keys.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    keys.push_back(SortKey{order[i].recorded_at_ms,
                           std::string_view(kept[i].as_raw()).substr(kIdOffset, order[i].id_size),
                           i});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
    return list_order_less(a.recorded_at_ms, a.id, b.recorded_at_ms, b.id);
  });
  std::vector<std::size_t> source(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) source[i] = keys[i].index;
  return source;
}

// Puts the values in list order in place, one cycle of the permutation at a time, so the
// listing never holds two arrays of records.
void put_in_list_order(Array& kept, const std::vector<ListedOrder>& order) {
  std::vector<std::size_t> source = list_order_sources(kept, order);
  for (std::size_t start = 0; start < source.size(); ++start) {
    if (source[start] == start) continue;
    Value held = std::move(kept[start]);
    std::size_t to = start;
    for (std::size_t from = source[to]; from != start; from = source[to]) {
      kept[to] = std::move(kept[from]);
      source[to] = to;
      to = from;
    }
    kept[to] = std::move(held);
    source[to] = to;
  }
}

}  // namespace

model::Result<Value> list_records(const Store& store, const ListFilter& filter) {
  // Marks are read only for a state filter, and before records is opened.
  model::Marks marks;
  if (filter.state) {
    auto loaded = load_marks(store.root);
    if (!loaded) return fail(std::move(loaded).error());
    marks = std::move(loaded).value();
  }

  auto opened = platform::DirReader::open(join_path(store.root, kRecordsDirName));
  if (!opened) return fail_io(opened.error());
  platform::DirReader dir = std::move(opened).value();

  std::string buffer(kInitialBufferSize, '\0');
  Array kept;
  std::vector<ListedOrder> order;
  for (;;) {
    platform::DirReader::Entry entry;
    auto more = dir.next(entry);
    if (!more) return fail_io(more.error());
    if (!*more) break;
    const std::string_view name(entry.name);
    if (name == "." || name == "..") continue;
    if (!platform::is_valid_utf8(name)) return fail_message(kInvalidRecordFilename);
    if (name.starts_with(kTempPrefix)) continue;
    if (!name.ends_with(kRecordSuffix)) return fail_message(platform::fill_template(kUnexpectedEntry, {name}));

    const std::string_view id = name.substr(0, name.size() - kRecordSuffix.size());
    auto record = read_listed_record(store.root, dir.fd(), entry, id, buffer);
    if (!record) return fail(std::move(record).error());
    const model::Live* live = std::get_if<model::Live>(&*record);
    if (live == nullptr) continue;  // a deletion receipt only keeps its ID taken
    const model::MarkState state =
        filter.state ? state_of(marks, live->interaction.material) : model::MarkState::None;
    if (!list_filter_matches(*live, filter, state)) continue;
    // Each record goes straight to its compact JSON text: a listing of thousands of
    // records would spend more on building and freeing value trees than on reading files.
    std::string text;
    text.reserve(compact_size_hint(*live));
    model::append_record_compact(text, *record);
    kept.push_back(Value::raw(std::move(text)));
    order.push_back(ListedOrder{live->recorded_at_ms, live->id.size()});
  }

  put_in_list_order(kept, order);

  Object result;
  result.insert("records", Value::array(std::move(kept)));
  return Value::object(std::move(result));
}

bool list_filter_matches(const model::Live& record, const ListFilter& filter,
                         model::MarkState state) {
  const model::Interaction& interaction = record.interaction;
  if (filter.material && interaction.material != *filter.material) return false;
  if (filter.context) {
    const auto& context = interaction.details.context;
    if (!context || context->find(*filter.context) == std::string::npos) return false;
  }
  if (filter.state && state != *filter.state) return false;
  return true;
}

bool list_order_less(std::uint64_t a_ms, std::string_view a_id, std::uint64_t b_ms,
                     std::string_view b_id) {
  // std::string_view compares bytes as unsigned, and a proper prefix sorts first.
  if (a_ms != b_ms) return a_ms > b_ms;
  return a_id < b_id;
}

}  // namespace sorvik::store
