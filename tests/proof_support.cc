/*
 * Runs the built sorvik binary under strace and turns the trace file into Call records that the
 * tests search for sites to kill or fail. A Scenario's constructor runs the case's setup commands
 * in its own scratch tree, copies that tree aside, records the target, the other files and the
 * read-back and list outputs, then makes one traced reference run and records what it changed.
 * From that run's calls it finds the rename onto the target and the opening of the temporary file
 * before it. It ends with reset(), which restores the kept copy, so every later run starts from
 * the same state.
 */
#include "proof_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace sorvik::testing::proof {

namespace fs = std::filesystem;

namespace {

// The strace executable found along PATH, or empty.
std::string find_strace() {
  // An unset or empty PATH falls back to a fixed list. Empty components are skipped by the end >
  // start test, so "/a::/b" tries only "/a/strace" and "/b/strace"; the last component ends at
  // dirs.size(), after which start passes the size and the loop stops.
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/strace";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

const std::string& strace_path() {
  // A function-local static, so PATH is searched only on the first call in the process.
  static const std::string path = find_strace();
  return path;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the arguments of one call, starting just after its "(": quoted strings decoded
// from strace's hexadecimal escapes, anything else as written. Leaves pos just after ")".
std::vector<std::string> read_arguments(std::string_view line, std::size_t& pos) {
  std::vector<std::string> args;
  std::string current;
  int depth = 0;  // inside {...} or [...] of a structure argument
  while (pos < line.size()) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      while (pos < line.size() && line[pos] != '"') {
        // Under -xx, strace writes every string byte as \xHH, and each one becomes a single byte
        // here.
        if (line[pos] == '\\' && pos + 3 < line.size() && line[pos + 1] == 'x') {
          int hi = hex_value(line[pos + 2]), lo = hex_value(line[pos + 3]);
          current += static_cast<char>(hi * 16 + lo);
          pos += 4;
        } else if (line[pos] == '\\' && pos + 1 < line.size()) {
          current += line[pos + 1];
          pos += 2;
        } else {
          current += line[pos++];
        }
      }
      ++pos;  // the closing quote
      // strace puts "..." after a string it cut short; skipping it keeps the dots out of the
      // argument.
      if (line.substr(pos, 3) == "...") pos += 3;
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') --depth;
    if (depth == 0 && (c == ',' || c == ')')) {
      args.push_back(current);
      current.clear();
      ++pos;
      if (c == ')') return args;
      while (pos < line.size() && line[pos] == ' ') ++pos;
      continue;
    }
    current += c;
    ++pos;
  }
  // A line that ends before its ")", such as an unfinished call, still yields its last, partial
  // argument.
  args.push_back(current);
  return args;
}

}  // namespace

const std::optional<std::string>& strace_unavailable() {
  // The lambda runs once. The probe traces /bin/true with the same environment as real runs, so a
  // refused ptrace is reported here with strace's stderr, not as a failure later in a test.
  static const std::optional<std::string> reason = []() -> std::optional<std::string> {
    if (strace_path().empty()) return "strace is not installed";
    RunOptions options;
    options.program = strace_path();
    options.env = traced_env();
    RunResult probe = run({"-qq", "-o", "/dev/null", "/bin/true"}, options);
    if (probe.signalled || probe.status != 0) {
      return "strace cannot trace here (ptrace not permitted?): " + probe.err;
    }
    return std::nullopt;
  }();
  return reason;
}

// A missing or unreadable trace file gives no calls.
std::vector<Call> parse_trace(const std::string& trace_file) {
  std::vector<Call> calls;
  std::optional<std::string> text = read_file(trace_file);
  if (!text) return calls;
  std::map<std::string, int> seen;
  std::map<int, std::string> open_fds;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);

    std::size_t pos = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;  // the pid
    while (pos < line.size() && line[pos] == ' ') ++pos;
    std::size_t paren = line.find('(', pos);
    // Lines with no "(" are skipped, and so are the other traced names below.
    if (paren == std::string_view::npos) continue;
    std::string name(line.substr(pos, paren - pos));
    if (name != "openat" && name != "write" && name != "fsync" && name != "rename" &&
        name != "mkdir") {
      continue;
    }
    pos = paren + 1;
    std::vector<std::string> args = read_arguments(line, pos);

    Call call;
    call.name = name;
    // Counts from 1 for each name over the whole file, across every process that -f followed; the
    // tests pass this number as the when= of an inject.
    call.nth = ++seen[name];
    std::string_view result = line.substr(pos);
    // A result such as "= -1 EIO (Input/output error)" sets failed and error "EIO". A result such
    // as "= ?", from a call cut off by a kill, parses as 0 and is not a failure.
    std::size_t eq = result.find("= ");
    long value = 0;
    if (eq != std::string_view::npos) {
      value = std::strtol(std::string(result.substr(eq + 2)).c_str(), nullptr, 10);
      call.failed = value < 0;
      if (call.failed) {
        std::string_view after = result.substr(eq + 2);
        std::size_t space = after.find(' ');
        if (space != std::string_view::npos) {
          after.remove_prefix(space + 1);
          call.error = std::string(after.substr(0, after.find(' ')));
        }
      }
    }
    call.injected = result.find("(INJECTED)") != std::string_view::npos;

    // The first openat argument is the directory descriptor and the second is the path. A
    // successful open maps its descriptor to that path, so later writes and fsyncs on that number
    // get the path; a reused number takes the path of the newest open.
    if (name == "openat" && args.size() >= 2) {
      call.path = args[1];
      if (!call.failed && eq != std::string_view::npos) {
        call.fd = static_cast<int>(value);
        open_fds[call.fd] = call.path;
      }
    } else if (name == "mkdir" && !args.empty()) {
      call.path = args[0];
    } else if (name == "rename" && args.size() >= 2) {
      call.from = args[0];
      call.path = args[1];
    } else if ((name == "write" || name == "fsync") && !args.empty()) {
      // A write or fsync on a descriptor no traced openat returned, such as standard output, keeps
      // an empty path.
      call.fd = std::atoi(args[0].c_str());
      if (auto it = open_fds.find(call.fd); it != open_fds.end()) call.path = it->second;
      if (name == "write" && args.size() >= 3) {
        call.count = static_cast<std::size_t>(std::strtoull(args[2].c_str(), nullptr, 10));
      }
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

std::vector<std::string> traced_env() {
  return {"PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"};
}

RunResult run_traced(const std::vector<std::string>& args, const std::string& trace_file,
                     const std::vector<std::string>& strace_options) {
  // -f follows children, -qq quiets strace's own messages, -xx hex-escapes every string byte for
  // read_arguments, and -s 4096 sets the longest string printed. The caller's options come after
  // the trace= filter, and "--" ends strace's options before the program.
  std::vector<std::string> full{"-f", "-qq", "-xx", "-s", "4096", "-o", trace_file,
                                "-e", std::string("trace=") + kTracedCalls};
  full.insert(full.end(), strace_options.begin(), strace_options.end());
  full.push_back("--");
  full.push_back(sorvik_binary());
  full.insert(full.end(), args.begin(), args.end());
  RunOptions options;
  options.program = strace_path();
  options.env = traced_env();
  return run(full, options);
}

RunResult run_untraced(const std::vector<std::string>& args,
                       const std::vector<std::string>& strace_options) {
  // The trace goes to /dev/null; a trace= among the caller's options chooses which calls an inject
  // counts.
  std::vector<std::string> full{"-f", "-qq", "-o", "/dev/null"};
  full.insert(full.end(), strace_options.begin(), strace_options.end());
  full.push_back("--");
  full.push_back(sorvik_binary());
  full.insert(full.end(), args.begin(), args.end());
  RunOptions options;
  options.program = strace_path();
  options.env = traced_env();
  return run(full, options);
}

bool is_under(const std::string& path, const std::string& prefix) {
  // Needs a whole path component: "/a/b" and "/a/b/c" are under "/a/b", but "/a/bc" is not.
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '/';
}

std::vector<std::string> temp_files_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    // Compares the first seven characters, which is the whole prefix; "." and ".." never match.
    if (name.substr(0, 7) == ".orvik-") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

void restore_tree(const std::string& from, const std::string& dir) {
  std::error_code ec;
  // A failed removal is ignored, but a failed copy throws. With no tree at from, dir is left
  // absent, as in the case whose first add creates the data directory.
  fs::remove_all(dir, ec);
  if (fs::exists(from)) fs::copy(from, dir, fs::copy_options::recursive);
}

std::map<std::string, std::string> tree_content(const std::string& dir,
                                                std::uintmax_t max_read) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // Only regular files are recorded; a directory or symlink adds no key.
    if (!entry.is_regular_file()) continue;
    std::string& shown = files[fs::relative(entry.path(), dir).string()];
    struct stat st {};
    // The stat summary replaces the content only when stat succeeds; if it fails, the file is read
    // in full.
    if (entry.file_size() > max_read && ::stat(entry.path().c_str(), &st) == 0) {
#ifdef __APPLE__
      const timespec& modified = st.st_mtimespec;
#else
      const timespec& modified = st.st_mtim;
#endif
      shown = "inode " + std::to_string(st.st_ino) + ", " + std::to_string(st.st_size) +
              " bytes, modified " + std::to_string(modified.tv_sec) + "." +
              std::to_string(modified.tv_nsec);
    } else {
      shown = read_file(entry.path().string()).value_or("");
    }
  }
  return files;
}

std::string mask_recorded_at(std::string text) {
  const std::string key = "\"recorded_at_ms\":";
  // The next search starts at the "#" just written, so each key is masked once.
  // "\"recorded_at_ms\": 42" becomes "\"recorded_at_ms\": #"; the spaces stay, and a key with no
  // digits after it still gets a "#".
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
    at += key.size();
    while (at < text.size() && text[at] == ' ') ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    text.replace(at, end - at, "#");
  }
  return text;
}

std::vector<WriteCase> write_cases() {
  const std::vector<std::string> add_r1 = {"add",   "--id",  "r1",    "--material", "m",
                                           "--actor", "a",   "--note", "first"};
  const std::vector<std::string> get_r1 = {"--json", "get", "--id", "r1"};
  const std::vector<std::string> marks = {"--json", "marks"};
  const std::string not_found = "{\"current_revision\":null,\"error\":\"record r1 not found\"}\n";
  const std::string no_marks = "{\"marks\":{}}\n";
  // More than the pretty writer buffers at once, so the document takes several writes.
  const std::string large_note(10000, 'n');
  // The fields in order: name, data, setup, command, target, read_back, absent_status, absent_out,
  // absent_err, rerun_status_after_commit. The record cases put the not-found object on stderr
  // with status 1, and the mark cases print an empty marks object with status 0. The edit and mark
  // cases expect status 3 when run again, because their --if-revision no longer matches.
  return {
      {"first_add_creates_data_dir", "fresh/a/b", {}, add_r1, "records/r1.json", get_r1, 1, "",
       not_found, 0},
      {"add", "data", {{"add", "--id", "r0", "--material", "m", "--actor", "a"}}, add_r1,
       "records/r1.json", get_r1, 1, "", not_found, 0},
      {"edit", "data", {add_r1},
       {"edit", "--id", "r1", "--if-revision", "1", "--note", "second", "--actor", "b"},
       "records/r1.json", get_r1, 1, "", not_found, 3},
      {"edit_large_note", "data", {add_r1},
       {"edit", "--id", "r1", "--if-revision", "1", "--note", large_note}, "records/r1.json",
       get_r1, 1, "", not_found, 3},
      {"rm", "data", {add_r1}, {"rm", "--id", "r1", "--if-revision", "1"}, "records/r1.json",
       get_r1, 1, "", not_found, 0},
      {"first_mark", "data", {add_r1},
       {"mark", "--material", "m", "--state", "focus", "--if-revision", "0"}, "marks.json", marks,
       0, no_marks, "", 3},
      {"mark",
       "data",
       {add_r1,
        {"mark", "--material", "m", "--state", "focus", "--if-revision", "0"},
        {"mark", "--material", "other", "--state", "later", "--if-revision", "0"}},
       {"mark", "--material", "m", "--state", "none", "--if-revision", "1"},
       "marks.json",
       marks,
       0,
       no_marks,
       "",
       3},
  };
}

bool is_initialized(const std::string& data_dir) {
  std::error_code ec;
  // symlink_status makes a .lock that is a symlink fail the check.
  return fs::is_regular_file(fs::symlink_status(data_dir + "/.lock", ec)) &&
         fs::is_directory(data_dir + "/records", ec);
}

Scenario::Scenario(WriteCase c) : case_(std::move(c)) {
  work_ = tmp_ / "work";
  keep_ = tmp_ / "keep";
  fs::create_directory(work_);
  fs::create_directory(keep_);
  data_ = work_ + "/" + case_.data;
  // The first component of data, "fresh" for "fresh/a/b", is the tree that is kept and restored.
  const std::string top = case_.data.substr(0, case_.data.find('/'));

  for (const auto& step : case_.setup) {
    RunResult r = run_in(data_, step);
    // The first failing setup step ends construction with an error; no reference run is made and
    // the tree is not reset.
    if (r.status != 0) {
      setup_error_ = "setup step failed: " + r.err;
      return;
    }
  }
  // With no setup, the first-add case has no tree yet, so keep_ stays empty and reset() removes
  // whatever a run creates.
  if (fs::exists(work_ + "/" + top)) {
    fs::copy(work_ + "/" + top, keep_ + "/" + top, fs::copy_options::recursive);
  }

  old_content_ = read_file(target_path());
  untouched_ = tree_content(data_);
  // The target is left out because the write command is meant to change it.
  untouched_.erase(case_.target);
  if (old_content_) {
    RunResult r = run(read_back_args());
    if (r.status != 0) {
      setup_error_ = "read-back of the starting state failed: " + r.err;
      return;
    }
    old_read_back_ = mask_recorded_at(r.out);
  }
  // list cannot run before the data directory is initialized, so the empty list is written here
  // instead.
  if (is_initialized(data_)) {
    old_list_ = mask_recorded_at(run(list_args()).out);
  } else {
    old_list_ = "{\"records\":[]}\n";
  }

  const std::string trace = tmp_ / "trace";
  RunResult reference = run_traced(command_args(), trace);
  if (reference.signalled || reference.status != 0) {
    setup_error_ = "undisturbed run failed: " + reference.err;
    return;
  }
  calls_ = parse_trace(trace);
  std::optional<std::string> written = read_file(target_path());
  if (!written) {
    setup_error_ = "undisturbed run left no target";
    return;
  }
  new_content_ = mask_recorded_at(*written);
  new_read_back_ = mask_recorded_at(run(read_back_args()).out);
  new_list_ = mask_recorded_at(run(list_args()).out);

  const std::string dir = target_dir();
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    const Call& call = calls_[i];
    // rename_index_ ends at the last rename onto the target.
    if (call.name == "rename" && call.path == target_path()) rename_index_ = static_cast<int>(i);
    // The length check takes dir, "/", the seven-character ".orvik-" prefix and six more
    // characters, so 14 past dir's length. Only openats before the first rename onto the target
    // are considered, and the last one wins.
    if (call.name == "openat" && rename_index_ < 0 && call.path.size() == dir.size() + 14 &&
        is_under(call.path, dir) && call.path.compare(dir.size() + 1, 7, ".orvik-") == 0) {
      temp_open_index_ = static_cast<int>(i);
    }
  }
  if (rename_index_ < 0 || temp_open_index_ < 0) {
    setup_error_ = "no temporary file or rename found in the trace";
  }
  // The reference run changed the tree, so the starting state is put back before any test runs.
  reset();
}

std::string Scenario::target_dir() const {
  std::string path = target_path();
  return path.substr(0, path.rfind('/'));
}

void Scenario::reset() {
  const std::string top = case_.data.substr(0, case_.data.find('/'));
  restore_tree(keep_ + "/" + top, work_ + "/" + top);
}

std::vector<std::string> Scenario::command_args() const {
  std::vector<std::string> args{"--data-dir", data_};
  args.insert(args.end(), case_.command.begin(), case_.command.end());
  return args;
}

std::vector<std::string> Scenario::read_back_args() const {
  std::vector<std::string> args{"--data-dir", data_};
  args.insert(args.end(), case_.read_back.begin(), case_.read_back.end());
  return args;
}

std::vector<std::string> Scenario::list_args() const {
  return {"--data-dir", data_, "--json", "list"};
}

std::vector<int> Scenario::sites(std::size_t max_sites) const {
  std::vector<int> all;
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    const Call& call = calls_[i];
    bool wanted = false;
    if (call.name == "rename") {
      wanted = true;
    } else if (call.name == "write") {
      // Writes count when they go to standard output or to a file below the scratch tree; the kept
      // copy lies outside work_, so its files never count.
      wanted = call.fd == 1 || is_under(call.path, work_);
    } else {
      wanted = is_under(call.path, work_);
    }
    if (wanted) all.push_back(static_cast<int>(i));
  }
  // With fewer than two wanted sites there is nothing to spread, so every site is returned.
  if (all.size() <= max_sites || max_sites < 2) return all;
  std::vector<int> picked;
  for (std::size_t k = 0; k < max_sites; ++k) {
    // The index k*(n-1)/(m-1) keeps the first and last sites: with n = 10 and m = 4 it picks 0, 3,
    // 6 and 9.
    picked.push_back(all[k * (all.size() - 1) / (max_sites - 1)]);
  }
  return picked;
}

}  // namespace sorvik::testing::proof
