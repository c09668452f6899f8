// Helpers of the marks and list tests: a real temporary data directory, hand-placed record
// and marks files, and commands run through the store's one entry.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "model/record.h"
#include "model/record_file.h"
#include "platform/json_value.h"
#include "store/command.h"
#include "store/executor.h"

namespace sorvik::testing {

// A fresh initialised data directory (.lock and records), removed with everything in it.
class DataDir {
 public:
  DataDir() {
    char pattern[] = "/tmp/sorvik-ml-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    // Messages show the canonical path, so the tests build paths from it too.
    base_ = std::filesystem::canonical(made).string();
    root_ = base_ + "/data";
    std::filesystem::create_directories(root_ + "/records");
    write_file(".lock", "");
  }
  ~DataDir() {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  DataDir(const DataDir&) = delete;
  DataDir& operator=(const DataDir&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  std::string marks_path() const { return path("marks.json"); }

  void write_file(const std::string& relative, const std::string& content) const {
    std::ofstream out(path(relative), std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::optional<std::string> read_file(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& relative) const {
    struct stat st {};
    return ::lstat(path(relative).c_str(), &st) == 0;
  }

  // records/<id>.json in the writer's own layout, with its final line feed.
  void put_record(const model::Record& record, std::string file_id = {}) const {
    if (file_id.empty()) file_id = model::record_id(record);
    const std::string target = path("records/" + file_id + ".json");
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << target;
    EXPECT_TRUE(model::write_record_pretty(fd, record).ok()) << target;
    EXPECT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
  }

  model::Result<platform::json::Value> run(store::CliCommand command) const {
    store::Cli cli;
    cli.data_dir = root_;
    cli.command = std::move(command);
    return store::run_command(std::move(cli));
  }

 private:
  std::string base_;
  std::string root_;
};

inline model::Live live_record(std::string id, std::uint64_t recorded_at_ms,
                               std::string material = "book",
                               std::optional<std::string> context = std::nullopt) {
  model::Live live;
  live.id = std::move(id);
  live.revision = 1;
  live.recorded_at_ms = recorded_at_ms;
  live.interaction.material = std::move(material);
  live.interaction.actor = "agent";
  live.interaction.details.context = std::move(context);
  return live;
}

inline model::Deleted deleted_record(std::string id) {
  model::Deleted deleted;
  deleted.id = std::move(id);
  deleted.revision = 2;
  return deleted;
}

// The compact JSON of a result, or "error: <message>" with " [current N]" for a conflict.
inline std::string outcome(const model::Result<platform::json::Value>& result) {
  if (result) return platform::json::to_compact(*result);
  std::string text = "error: " + result.error().message;
  if (result.error().current_revision) {
    text += " [current " + std::to_string(*result.error().current_revision) + "]";
  }
  return text;
}

}  // namespace sorvik::testing
