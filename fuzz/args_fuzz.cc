// Parses arbitrary argument vectors against the sorvik command line: the input is split at
// NUL bytes into arguments after the program path. Every outcome must be an accepted command
// line that maps to a Cli, or a complete text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "main/cli_args.h"
#include "main/grammar.h"
#include "platform/args.h"

namespace args = sorvik::platform::args;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const args::Command command = sorvik::cli::build_cli_command(args::Command("sorvik"));
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> argv;
  // The first argument is the program path, so display names are fuzzed too.
  std::size_t start = 0;
  while (argv.size() < 64) {
    const std::size_t end = input.find('\0', start);
    argv.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  args::Outcome outcome = args::parse(command, argv);
  if (outcome.kind == args::OutcomeKind::Accepted) {
    const sorvik::store::Cli cli = sorvik::cli::cli_from_matches(std::move(outcome.matches));
    if (cli.data_dir && cli.data_dir->empty()) std::abort();
  } else if (outcome.plain.empty() || outcome.plain.back() != '\n' ||
             outcome.coloured.size() < outcome.plain.size()) {
    std::abort();
  }
  return 0;
}
