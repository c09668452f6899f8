// The data directory: resolution of --data-dir, initialisation and the inter-process lock.
#pragma once

#include <optional>
#include <string>

#include "model/app_error.h"
#include "platform/posix.h"

namespace sorvik::store {

// The open data directory of one command. Destroying it closes .lock, which releases the lock.
struct Store {
  std::string root;        // canonical data directory; every path in messages starts here
  platform::UniqueFd lock;  // the open .lock carrying the shared or exclusive lock
};

struct ResolvedDataDir {
  std::string root;      // canonical existing ancestor plus the missing names
  std::string ancestor;  // canonical path of the deepest existing ancestor (or root itself)
};

model::Result<ResolvedDataDir> resolve_data_dir(const std::optional<std::string>& data_dir);

// Creates what is missing (write commands), opens .lock and takes the lock, checks and
// creates records, and flushes the directories a write command may have changed.
// After an error no lock is held.
model::Result<Store> open_store(const std::string& root, const std::string& ancestor, bool write);

// Flushes each directory between root's parent and ancestor that gained an entry.
platform::IoStatus sync_created_dirs(const std::string& root, const std::string& ancestor);

// Joins a directory path and a name with one '/'.
std::string join_path(const std::string& dir, std::string_view name);

}  // namespace sorvik::store
