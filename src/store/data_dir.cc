#include "store/data_dir.h"

#include <fcntl.h>

#include <algorithm>
#include <vector>

#include "model/file_probe.h"
#include "store/atomic.h"

namespace sorvik::store {

using model::fail;
using model::fail_io;
using model::fail_message;

namespace {

constexpr std::string_view kDataDirRequired =
    "--data-dir is required; choose a private directory outside the public checkout";
constexpr std::string_view kDataDirForm =
    "data-dir must be an absolute path without '..', outside the public checkout";
constexpr std::string_view kInvalidDataDir = "invalid data-dir";
constexpr std::string_view kNotInitialized =
    "data directory is not initialized; add a record or mark a material first";
constexpr std::string_view kMissingRecords =
    "data directory is not initialized: missing records directory";
constexpr std::string_view kRecordsNotDirectory =
    "records must be a directory, not a symlink or file";

constexpr unsigned kDirMode = 0700;
constexpr unsigned kLockMode = 0600;

// The normal components of path: empty ones (repeated or trailing "/") and "." dropped.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    if (!part.empty() && part != ".") out.push_back(part);
    pos = slash + 1;
  }
  return out;
}

// Appends name to the directory path dir with one '/'.
void append_name(std::string& dir, std::string_view name) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  dir += name;
}

// "/" followed by the first n components.
std::string absolute_prefix(const std::vector<std::string_view>& parts, std::size_t n) {
  std::string out = "/";
  for (std::size_t i = 0; i < n; ++i) append_name(out, parts[i]);
  return out;
}

// Turns an absolute_prefix of n components into the one of n - 1, in place: components
// hold no '/', so the last one starts after the last '/'.
void drop_last_component(std::string& prefix) {
  prefix.resize(std::max<std::size_t>(prefix.rfind('/'), 1));
}

}  // namespace

std::string join_path(const std::string& dir, std::string_view name) {
  std::string out = dir;
  append_name(out, name);
  return out;
}

model::Result<ResolvedDataDir> resolve_data_dir(const std::optional<std::string>& data_dir) {
  if (!data_dir) return fail_message(kDataDirRequired);
  const std::string& given = *data_dir;
  if (given.empty() || given.front() != '/') return fail_message(kDataDirForm);
  std::vector<std::string_view> parts = components(given);
  for (std::string_view part : parts) {
    if (part == "..") return fail_message(kDataDirForm);
  }

  // Walk up to the deepest ancestor whose status can be read, whatever stops the others;
  // their names are put back onto its canonical path. After the path as given, each
  // candidate is the one before it cut at its last '/', so that the walk costs no more than
  // the path's length and one status call a component.
  std::size_t depth = parts.size();
  std::string p = given;
  if (!platform::file_mode(p, true).ok()) {
    p = absolute_prefix(parts, depth);
    do {
      if (depth == 0) return fail_message(kInvalidDataDir);  // "/" has no name and no parent
      --depth;
      drop_last_component(p);
    } while (!platform::file_mode(p, true).ok());
  }
  auto ancestor = platform::real_path(p);
  if (!ancestor) return fail_io(ancestor.error());

  ResolvedDataDir out;
  out.root = *ancestor;
  for (std::size_t i = depth; i < parts.size(); ++i) append_name(out.root, parts[i]);
  out.ancestor = std::move(*ancestor);
  return out;
}

model::Result<Store> open_store(const std::string& root, const std::string& ancestor, bool write) {
  if (write) {
    if (auto made = platform::make_dirs(root, kDirMode); !made) return fail_io(made.error());
  } else if (!platform::is_directory(root)) {
    return fail_message(kNotInitialized);
  }

  const std::string lock_path = join_path(root, ".lock");
  auto lock_exists = model::regular_file_exists(lock_path);
  if (!lock_exists) return fail(lock_exists.error());
  if (!write && !*lock_exists) return fail_message(kNotInitialized);

  // Opened without truncation or exclusive creation: racing first writers are harmless. An
  // entry swapped in since the probe is neither followed (a symbolic link) nor waited on (a
  // FIFO).
  constexpr int kNoFollowNoWait = O_NOFOLLOW | O_NONBLOCK;
  auto fd = write
                ? platform::open_cloexec(lock_path, O_RDWR | O_CREAT | kNoFollowNoWait, kLockMode)
                : platform::open_cloexec(lock_path, O_RDONLY | kNoFollowNoWait);
  if (!fd) return fail_io(fd.error());
  Store store{root, platform::UniqueFd(*fd)};
  // From here on every early return closes the lock file through `store`.
  if (auto locked = platform::lock_file(store.lock.get(), write); !locked) {
    return fail_io(locked.error());
  }

  const std::string records = join_path(root, "records");
  if (platform::file_mode(records, true).ok()) {
    auto own = platform::file_mode(records, false);
    if (!own) return fail_io(own.error());
    if (!platform::mode_is_directory(*own)) return fail_message(kRecordsNotDirectory);
  }

  if (write) {
    if (auto made = platform::make_dirs(records, kDirMode); !made) return fail_io(made.error());
    if (auto synced = sync_dir(root); !synced) return fail_io(synced.error());
    if (auto synced = sync_created_dirs(root, ancestor); !synced) return fail_io(synced.error());
  } else if (!platform::is_directory(records)) {
    return fail_message(kMissingRecords);
  }
  return store;
}

platform::IoStatus sync_created_dirs(const std::string& root, const std::string& ancestor) {
  const std::vector<std::string_view> top = components(ancestor);
  std::vector<std::string_view> d = components(root);
  if (d == top) return {};
  std::string parent = absolute_prefix(d, d.size());
  while (!d.empty()) {
    d.pop_back();
    drop_last_component(parent);
    if (auto synced = sync_dir(parent); !synced) return synced;
    if (d == top) return {};
  }
  return {};
}

}  // namespace sorvik::store
