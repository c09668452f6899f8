// The command line of sorvik as data: options, subcommands, help and after-help texts, and
// the value parser of mark states.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/record.h"
#include "platform/args.h"
#include "platform/expected.h"

namespace sorvik::cli {

namespace args = platform::args;

inline constexpr std::string_view kProgramName = "sorvik";
inline constexpr std::string_view kVersion = "0.1.2";

// Completes root (already named "sorvik") with the version, about and after-help texts, the
// two global options, the seven subcommands and their groups, and the command settings.
// Reads nothing; two calls give equal definitions.
args::Command build_cli_command(args::Command root);

// Adds the group "DetailArgs" and the seven detail options, in order, to an add or edit
// subcommand, and returns it.
args::Command augment_detail_args(args::Command command);

// The value parser of --state: exactly "focus", "later" or "none", else the invalid-value
// error naming the value (ill-formed UTF-8 shown as U+FFFD), the three names and the
// option's display form (that of arg, or "--state <STATE>" without one).
platform::Expected<model::MarkState, args::InvalidValue> parse_mark_state(
    const args::Command& command, const args::Arg* arg, std::string_view value);

// The command-line name of one state.
std::string_view mark_state_possible_value(model::MarkState state);

// "focus", "later", "none", as new strings in variant order.
std::vector<std::string> mark_state_possible_values();

// One step of a walk over the states in variant order: the name at position (then advanced),
// or nothing at the end.
std::optional<std::string> mark_state_name_strings(std::size_t& position);

}  // namespace sorvik::cli
