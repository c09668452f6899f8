// Turns the parser's values for an accepted command line into the store's Cli.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/record.h"
#include "platform/args.h"
#include "store/command.h"

namespace sorvik::cli {

// The Cli of an accepted command line: data_dir, json, then the command word and its
// fields, each taken out of matches under its argument id. REQUIRES: matches come from a
// successful parse against build_cli_command's definition; anything else is a broken
// invariant and aborts.
store::Cli cli_from_matches(platform::args::Matches&& matches);

// The seven detail options, each absent when not given.
store::DetailArgs detail_args_from_matches(platform::args::Matches& matches);

// The mark state under "state", absent when not given.
std::optional<model::MarkState> take_state_arg(platform::args::Matches& matches);

// The number under "if_revision", absent when not given.
std::optional<std::uint64_t> take_if_revision_arg(platform::args::Matches& matches);

// Every --clear name in command-line order, repeats kept; empty when none was given.
std::vector<std::string> take_clear_args(platform::args::Matches& matches);

}  // namespace sorvik::cli
