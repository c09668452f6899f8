#include "store/atomic.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "model/file_probe.h"
#include "model/record_file.h"
#include "platform/posix.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace sorvik::store {

using model::fail;
using model::fail_message;

namespace {

constexpr std::string_view kDirSyncFailed =
    "write may have committed but directory sync failed: {}; read current state before retrying";
constexpr std::string_view kTooManyTemps = "too many temporary files exist";
constexpr std::string_view kMissingParent = "missing storage parent";
constexpr std::string_view kTempChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// splitmix64, seeded once per process from the system's random source. The names only need
// to be varied: uniqueness rests on exclusive creation and the retry.
std::uint64_t next_random() {
  static std::uint64_t state = [] {
    std::uint64_t seed = 0;
    if (!platform::random_bytes(&seed, sizeof seed).ok()) seed = platform::weak_seed();
    return seed;
  }();
  state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

constexpr std::string_view kAtPath = "{} at path {}";

// The message of the temporary-file facility: the error's text and the quoted path.
std::string at_path(std::string_view text, std::string_view path) {
  return platform::fill_template(kAtPath, {text, quote_path(path)});
}

constexpr char kHexDigits[] = "0123456789abcdef";

// Removes the temporary file, then closes it, when the replacement leaves before keep().
class TempFileGuard {
 public:
  TempFileGuard(const std::string& path, platform::UniqueFd& file) : path_(path), file_(file) {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() {
    if (kept_) return;
    platform::unlink_quietly(path_);
    file_.reset();
  }
  // The rename has happened: the file lives on under the target's name.
  void keep() { kept_ = true; }

 private:
  const std::string& path_;
  platform::UniqueFd& file_;
  bool kept_ = false;
};

}  // namespace

void random_temp_chars(char* six) {
  for (int i = 0; i < 6; ++i) six[i] = kTempChars[next_random() % kTempChars.size()];
}

std::string quote_path(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < path.size()) {
    // Find the longest valid UTF-8 sequence starting here (1 to 4 bytes).
    std::size_t len = 0;
    for (std::size_t n = 1; n <= 4 && pos + n <= path.size(); ++n) {
      if (platform::is_valid_utf8(path.substr(pos, n))) {
        len = n;
        break;
      }
    }
    if (len == 0) {
      auto byte = static_cast<unsigned char>(path[pos]);
      out += "\\x";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
      ++pos;
      continue;
    }
    std::string_view ch = path.substr(pos, len);
    pos += len;
    if (len > 1) {
      out += ch;
      continue;
    }
    char c = ch[0];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          auto byte = static_cast<unsigned char>(c);
          out += "\\u{";
          if (byte >= 0x10) out += kHexDigits[byte >> 4];
          out += kHexDigits[byte & 0xF];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

platform::IoStatus sync_dir(const std::string& path) {
  // An entry swapped in for the directory since it was checked fails at once (ENOTDIR)
  // instead of being flushed in its place, and a FIFO is not waited on while the lock is held.
  auto fd = platform::open_cloexec(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (!fd) return platform::unexpected(std::move(fd).error());
  platform::UniqueFd dir(*fd);
  return platform::full_flush(dir.get());
}

model::Status map_dir_sync_error(const platform::IoStatus& outcome) {
  if (outcome.ok()) return {};
  return fail_message(
      platform::fill_template(kDirSyncFailed, {platform::display_io_error(outcome.error())}));
}

model::Status replace_file_atomically(const std::string& target, const ContentWriter& writer) {
  return replace_file_atomically(target, writer, random_temp_chars);
}

model::Status replace_file_atomically(const std::string& target, const ContentWriter& writer,
                                      const TempNameSource& names) {
  // 1. Only an absent target or a regular file may be replaced.
  if (auto exists = model::regular_file_exists(target); !exists) return fail(exists.error());

  // 2. The temporary file lives beside the target so that the rename stays in one directory.
  const std::string dir = platform::parent_of(target);
  if (dir.empty()) return fail_message(kMissingParent);

  // 3. Create the temporary file exclusively, trying new names while a name is taken.
  std::string temp = dir == "/" ? dir : dir + "/";
  temp += kTempPrefix;
  const std::size_t name_at = temp.size();
  temp.append(6, 'A');
  platform::UniqueFd file;
  for (int attempt = 0; attempt < kTempAttempts && !file.valid(); ++attempt) {
    names(temp.data() + name_at);
    auto fd = platform::open_cloexec(temp, O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd) {
      file.reset(*fd);
    } else if (fd.error().code != EEXIST) {
      return fail_message(at_path(platform::display_io_error(fd.error()), temp));
    }
  }
  if (!file.valid()) return fail_message(at_path(kTooManyTemps, dir));

  // 4-7. On any way out before the rename, an exception included, the temporary file is
  // removed, then closed; the target is untouched.
  TempFileGuard pending(temp, file);
  if (auto written = writer(file.get()); !written) {
    return fail_message(platform::display_io_error(written.error()));
  }
  if (auto lf = platform::write_all(file.get(), "\n"); !lf) {
    return fail_message(at_path(platform::display_io_error(lf.error()), temp));
  }
  if (auto flushed = platform::full_flush(file.get()); !flushed) {
    return fail_message(platform::display_io_error(flushed.error()));
  }
  if (auto renamed = platform::rename_path(temp, target); !renamed) {
    return fail_message(platform::display_io_error(renamed.error()));
  }
  pending.keep();

  // 8. The new content is in place; only the durability of its directory entry is in doubt.
  if (auto synced = map_dir_sync_error(sync_dir(dir)); !synced) return synced;

  // 9. The descriptor closes with `file`.
  return {};
}

model::Status write_record_atomically(const std::string& target, const model::Record& record) {
  return replace_file_atomically(
      target, [&record](int fd) { return model::write_record_pretty(fd, record); });
}

}  // namespace sorvik::store
