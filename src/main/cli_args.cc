/*
 * Converts the parser's matches for an accepted command line into store::Cli. cli_from_matches
 * takes the global data_dir and json values, then hands the subcommand word and its matches to
 * command_from_matches. That function fills one command struct per word, taking each value once
 * under the argument ids that grammar.cc defines. Values that grammar marks required pass through
 * required(). An unknown word or mark-state code aborts, since either means the matches did not
 * come from that grammar.
 */
#include "main/cli_args.h"

#include <cstdlib>
#include <utility>

namespace sorvik::cli {
namespace {

using platform::args::Matches;

// A value the grammar requires; its absence means the parse result is not from this grammar.
template <class T>
T required(std::optional<T> value) {
  if (!value) std::abort();
  return std::move(*value);
}

// The words and ids must match build_cli_command. add's id is optional there, so it is the one add
// value not passed through required().
store::CliCommand command_from_matches(const std::string& word, Matches& m) {
  if (word == "add") {
    store::AddCommand c;
    c.id = m.take_string("id");
    c.material = required(m.take_string("material"));
    c.actor = required(m.take_string("actor"));
    c.details = detail_args_from_matches(m);
    return c;
  }
  if (word == "list") {
    store::ListCommand c;
    c.material = m.take_string("material");
    c.context = m.take_string("context");
    c.state = take_state_arg(m);
    return c;
  }
  if (word == "get") {
    store::GetCommand c;
    c.id = required(m.take_string("id"));
    return c;
  }
  if (word == "edit") {
    store::EditCommand c;
    c.id = required(m.take_string("id"));
    c.if_revision = required(take_if_revision_arg(m));
    c.material = m.take_string("material");
    c.actor = m.take_string("actor");
    c.details = detail_args_from_matches(m);
    c.clear = take_clear_args(m);
    return c;
  }
  if (word == "rm") {
    store::RmCommand c;
    c.id = required(m.take_string("id"));
    c.if_revision = required(take_if_revision_arg(m));
    return c;
  }
  if (word == "mark") {
    store::MarkCommand c;
    c.material = required(m.take_string("material"));
    c.state = required(take_state_arg(m));
    c.if_revision = required(take_if_revision_arg(m));
    return c;
  }
  // marks has no options, so nothing is taken from its matches.
  if (word == "marks") return store::MarksCommand{};
  std::abort();
}

}  // namespace

store::Cli cli_from_matches(Matches&& matches) {
  store::Cli cli;
  cli.data_dir = matches.take_string("data_dir");
  cli.json = matches.take_flag("json");
  const std::optional<std::string>& word = matches.subcommand_name();
  Matches* sub = matches.subcommand_matches();
  // The grammar demands a subcommand, so an accepted parse lacking a word or its matches breaks
  // that rule and aborts.
  if (!word || sub == nullptr) std::abort();
  cli.command = command_from_matches(*word, *sub);
  return cli;
}

store::DetailArgs detail_args_from_matches(Matches& m) {
  store::DetailArgs d;
  d.original = m.take_string("original");
  d.interaction_date = m.take_string("interaction_date");
  d.action = m.take_string("action");
  d.portion = m.take_string("portion");
  d.context = m.take_string("context");
  d.note = m.take_string("note");
  d.artifact = m.take_string("artifact");
  return d;
}

std::optional<model::MarkState> take_state_arg(Matches& m) {
  const std::optional<std::int64_t> code = m.take_custom("state");
  if (!code) return std::nullopt;
  // Codes are MarkState values cast to int64 by the --state converter in grammar.cc; any other
  // code aborts.
  switch (*code) {
    case static_cast<std::int64_t>(model::MarkState::Focus): return model::MarkState::Focus;
    case static_cast<std::int64_t>(model::MarkState::Later): return model::MarkState::Later;
    case static_cast<std::int64_t>(model::MarkState::None): return model::MarkState::None;
    default: std::abort();
  }
}

std::optional<std::uint64_t> take_if_revision_arg(Matches& m) { return m.take_unsigned("if_revision"); }

std::vector<std::string> take_clear_args(Matches& m) { return m.take_strings("clear"); }

}  // namespace sorvik::cli
