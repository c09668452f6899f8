// list over many record files against merely reading them, and mark on a large marks file,
// calling the store directly (no process start-up, no output).
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "model/marks_file.h"
#include "model/record.h"
#include "model/record_file.h"
#include "platform/json_value.h"
#include "store/data_dir.h"
#include "store/list.h"
#include "store/marks.h"

namespace {

using sorvik::model::Live;

// A fresh data directory under /tmp with an empty records directory and an empty .lock file;
// canonical resolves the path, so the store gets an absolute path without symbolic links.
std::string make_data_dir() {
  char pattern[] = "/tmp/sorvik-list-bench-XXXXXX";
  std::string root = std::filesystem::canonical(::mkdtemp(pattern)).string();
  std::filesystem::create_directories(root + "/records");
  std::FILE* lock = std::fopen((root + "/.lock").c_str(), "w");
  std::fclose(lock);
  return root;
}

// About 700 bytes per file, like a record with most details filled in.
void write_records(const std::string& root, int count) {
  // Each record gets an ID built from i, a file named after that ID, and the writer's pretty text
  // followed by a line feed.
  for (int i = 0; i < count; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "%08d-%04d-4%03d-a%03d-%012d", (i * 7919) % 100000000, i % 10000,
                  i % 1000, (i * 7) % 1000, i * 104729);
    Live live;
    live.id = id;
    live.revision = 1;
    // Recording times rise by 61001 ms per record, so a larger i means a newer record: record 2 is
    // at 1700000122002.
    live.recorded_at_ms = 1700000000000ULL + static_cast<unsigned>(i) * 61001ULL;
    auto& in = live.interaction;
    in.material = "https://example.org/library/articles/" + std::to_string(i % 997) +
                  "/notes-on-durable-local-storage";
    in.actor = "research-agent-" + std::to_string(i % 13);
    in.details.original =
        "Read the section on atomic replacement of files and compared it with the "
        "log-structured approach described earlier (" + std::to_string(i) + ").";
    in.details.interaction_date = "2024-05-17";
    in.details.action = "read";
    in.details.portion = "pages 10-22";
    in.details.context = "Survey of crash-safe persistence for command-line tools, batch " +
                         std::to_string(i % 50);
    // Records whose i is a multiple of 4 (0, 4, 8, ...) get no note, so the files do not all carry
    // the same fields.
    if (i % 4) {
      in.details.note =
          "Follow up on the directory flush after rename; the author mentions F_FULLFSYNC.";
    }
    in.details.artifact = "notes/durability-" + std::to_string(i) + ".md";
    std::string path = root + "/records/" + id + ".json";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    (void)sorvik::model::write_record_pretty(fd, sorvik::model::Record(std::move(live)));
    (void)!::write(fd, "\n", 1);
    ::close(fd);
  }
}

// Opens and reads every file in records through the directory descriptor, summing byte counts and
// decoding nothing.
void BM_ReadFloor(benchmark::State& state) {
  const std::string root = make_data_dir();
  write_records(root, static_cast<int>(state.range(0)));
  static char buf[1 << 16];
  for (auto _ : state) {
    int dfd = ::open((root + "/records").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = ::fdopendir(dfd);
    std::size_t total = 0;
    while (dirent* e = ::readdir(dir)) {
      // Skips ".", ".." and any other name starting with a dot.
      if (e->d_name[0] == '.') continue;
      int fd = ::openat(dfd, e->d_name, O_RDONLY | O_CLOEXEC);
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) total += static_cast<std::size_t>(n);
      ::close(fd);
    }
    ::closedir(dir);
    // Keeps the byte count live, so the reads are not dropped as unused.
    benchmark::DoNotOptimize(total);
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ReadFloor)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ListRecords(benchmark::State& state) {
  const std::string root = make_data_dir();
  write_records(root, static_cast<int>(state.range(0)));
  // The store over root with its second member value-initialised; list_records then gets empty
  // options, so no filter is set.
  sorvik::store::Store store{root, {}};
  for (auto _ : state) {
    auto result = sorvik::store::list_records(store, {});
    if (!result) {
      // A failed listing ends the benchmark with the store's message instead of timing errors.
      state.SkipWithError(result.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(result->get("records"));
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ListRecords)->Arg(10000)->Unit(benchmark::kMillisecond);

// The listing and its compact JSON text, as the front end prints it.
void BM_ListRecordsCompact(benchmark::State& state) {
  const std::string root = make_data_dir();
  write_records(root, static_cast<int>(state.range(0)));
  sorvik::store::Store store{root, {}};
  for (auto _ : state) {
    auto result = sorvik::store::list_records(store, {});
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      break;
    }
    // The compact text is built inside the timed loop, so the difference from BM_ListRecords is
    // the cost of producing it.
    std::string text = sorvik::platform::json::to_compact(*result);
    benchmark::DoNotOptimize(text.data());
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ListRecordsCompact)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SetMark(benchmark::State& state) {
  const std::string root = make_data_dir();
  sorvik::model::Marks marks;
  // range(0) entries, all Later at revision 1, written pretty with a trailing line feed, so each
  // set_mark works against a marks file of that size.
  for (int i = 0; i < state.range(0); ++i) {
    marks.materials.emplace("https://example.org/material/" + std::to_string(1000000 + i),
                            sorvik::model::Mark{1, sorvik::model::MarkState::Later});
  }
  int fd = ::open((root + "/marks.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  (void)sorvik::model::write_marks_pretty(fd, marks);
  (void)!::write(fd, "\n", 1);
  ::close(fd);
  sorvik::store::Store store{root, {}};
  // The material "bench" is not in the file, so the first call passes revision 0; each success
  // then adds one, giving the revision the mark is expected to hold next.
  std::uint64_t revision = 0;
  for (auto _ : state) {
    auto result =
        sorvik::store::set_mark(store, "bench", sorvik::model::MarkState::Focus, revision);
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      break;
    }
    ++revision;
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_SetMark)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
