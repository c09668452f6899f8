// Atomic, durable replacement of one whole file: temporary file, content, final line feed,
// full flush, rename over the target, flush of the directory.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "model/app_error.h"
#include "model/record.h"
#include "platform/io_error.h"

namespace sorvik::store {

// Writes the document into the open temporary file; returns its first failed write.
using ContentWriter = std::function<platform::IoStatus(int fd)>;

// Opens the directory read-only, flushes it to stable storage and closes it. Anything at
// path that is not a directory, a FIFO included, fails at once with ENOTDIR.
platform::IoStatus sync_dir(const std::string& path);

// After a rename: a failed directory flush becomes "write may have committed but directory
// sync failed: {}; read current state before retrying".
model::Status map_dir_sync_error(const platform::IoStatus& outcome);

// Replaces target with the writer's document and a final line feed. On failure before the
// rename the temporary file is removed and target is untouched.
model::Status replace_file_atomically(const std::string& target, const ContentWriter& writer);

// Fills the 6 characters that follow ".orvik-" in a candidate temporary name.
using TempNameSource = std::function<void(char* six)>;
// The same, with the candidate names drawn from names instead of the random generator.
model::Status replace_file_atomically(const std::string& target, const ContentWriter& writer,
                                      const TempNameSource& names);

// Six characters drawn at random from A-Z, a-z and 0-9.
void random_temp_chars(char* six);
// path in double quotes, with '"' and '\' escaped by a backslash, control characters as
// \n, \r, \t or \u{..}, and bytes that are not UTF-8 as \x..; the form of the
// "{} at path {}" messages.
std::string quote_path(std::string_view path);

// The start of every temporary file name; a listing skips the names that begin with it.
inline constexpr std::string_view kTempPrefix = ".orvik-";
inline constexpr int kTempAttempts = 65536;

model::Status write_record_atomically(const std::string& target, const model::Record& record);

}  // namespace sorvik::store
