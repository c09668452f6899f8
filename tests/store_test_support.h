// Helpers of the store tests: hand-built command lines, file inspection and a hook that
// records the paths the POSIX layer opens.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "model/app_error.h"
#include "platform/fault.h"
#include "platform/json_value.h"
#include "store/command.h"
#include "store/executor.h"

namespace sorvik::store_test {

inline store::Cli cli_for(const std::string& dir, store::CliCommand command) {
  return store::Cli{dir, false, std::move(command)};
}

inline store::AddCommand add_cmd(std::optional<std::string> id, std::string material = "book",
                                 std::string actor = "ann") {
  store::AddCommand c;
  c.id = std::move(id);
  c.material = std::move(material);
  c.actor = std::move(actor);
  return c;
}

// The error message of a failed run, or "ok" followed by the compact result.
inline std::string outcome(const model::Result<platform::json::Value>& r) {
  if (r.ok()) return "ok " + platform::json::to_compact(*r);
  return r.error().message;
}

inline std::string run_message(const std::string& dir, store::CliCommand command) {
  return outcome(store::run_command(cli_for(dir, std::move(command))));
}

// The mode bits (permissions) of path, or -1.
inline int permissions(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

inline bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Names in dir, sorted.
std::vector<std::string> list_dir(const std::string& dir);

// Records the path of every open the POSIX layer makes; never fails a call.
class OpenRecorder : public platform::FaultHook {
 public:
  OpenRecorder() { previous_ = platform::set_fault_hook(this); }
  ~OpenRecorder() override { platform::set_fault_hook(previous_); }
  int before(platform::FaultOp op, std::string_view path) override {
    if (op == platform::FaultOp::kOpen) opened.emplace_back(path);
    return 0;
  }
  std::vector<std::string> opened;

 private:
  platform::FaultHook* previous_ = nullptr;
};

}  // namespace sorvik::store_test
