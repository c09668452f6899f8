// Decoding one typical record file (about 700 bytes, in the writer's layout), from memory
// and through read_record_file with a reused buffer, as list does for every record.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/record_file.h"
#include "model/record_reader.h"
#include "platform/posix.h"

namespace {

using namespace sorvik::model;

// A Live record with every detail filled, including a quote and a line feed in original and a
// non-ASCII character in note, so decoding meets escapes and multi-byte UTF-8.
Record typical_record() {
  Live live;
  live.id = "reading-2024-03-18-attention-paper";
  live.revision = 4;
  live.recorded_at_ms = 1710763200123;
  Interaction& i = live.interaction;
  i.material = "https://arxiv.org/abs/1706.03762?context=cs.CL&utm_source=feed";
  i.actor = "research-agent/literature-review@v2";
  i.details.original =
      "Read the \"Attention Is All You Need\" paper,\nsections 3.1 to 3.3.";
  i.details.interaction_date = "2024-03-18";
  i.details.action = "read";
  i.details.portion = "sections 3.1-3.3, pages 3-5";
  i.details.context =
      "Survey of sequence transduction models for the reading group";
  i.details.note =
      "Scaling by 1/sqrt(d_k) keeps the softmax out of flat regions; café follow-up.";
  i.details.artifact = "notes/attention-2024-03-18.md";
  return live;
}

std::string record_text() {
  // The writer's pretty text goes to an anonymous temporary file, is read back whole and gets a
  // trailing line feed; any failure aborts, because the benchmark has no input without it.
  std::FILE* f = std::tmpfile();
  if (f == nullptr || !write_record_pretty(fileno(f), typical_record()).ok()) std::abort();
  // The descriptor is rewound after writing, so the read starts at the first byte rather than at
  // end of file.
  std::string out;
  ::lseek(fileno(f), 0, SEEK_SET);
  if (!sorvik::platform::read_fd(fileno(f), out).ok()) std::abort();
  std::fclose(f);
  return out + "\n";
}

void BM_DecodeRecord(benchmark::State& state) {
  const std::string text = record_text();
  for (auto _ : state) {
    auto record = decode_record(text);
    if (!record) std::abort();
    benchmark::DoNotOptimize(record);
  }
  // Throughput counts the whole text per pass: 1000 iterations over a 700-byte text report 700000
  // bytes.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::to_string(text.size()) + " bytes");
}
BENCHMARK(BM_DecodeRecord);

void BM_ReadRecordFile(benchmark::State& state) {
  // A private directory per run; the file is unlinked before rmdir, which only removes an empty
  // directory.
  char dir[] = "/tmp/sorvik-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) std::abort();
  const std::string path = std::string(dir) + "/a.json";
  const std::string text = record_text();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  // Outside the loop, so each call gets the storage left by the one before.
  std::string buffer;
  for (auto _ : state) {
    auto record = read_record_file(path, buffer);
    // read_record_file answers with an error or an optional record; either an error or an empty
    // optional aborts, so every timed pass produced a record.
    if (!record || !record->has_value()) std::abort();
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations());
  ::unlink(path.c_str());
  ::rmdir(dir);
}
BENCHMARK(BM_ReadRecordFile);

}  // namespace

BENCHMARK_MAIN();
