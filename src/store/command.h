// The parsed command line: the one value the front end hands to the store. The front end
// builds it from the argument parser's result; the store dispatches on the command variant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/record.h"

namespace sorvik::store {

// The seven optional detail values of add and edit, in the order of model::Details.
struct DetailArgs {
  std::optional<std::string> original;
  std::optional<std::string> interaction_date;
  std::optional<std::string> action;
  std::optional<std::string> portion;
  std::optional<std::string> context;
  std::optional<std::string> note;
  std::optional<std::string> artifact;
};

struct AddCommand {
  std::optional<std::string> id;
  std::string material;
  std::string actor;
  DetailArgs details;
};

struct ListCommand {
  std::optional<std::string> material;
  std::optional<std::string> context;
  std::optional<model::MarkState> state;
};

struct GetCommand {
  std::string id;
};

struct EditCommand {
  std::string id;
  std::uint64_t if_revision = 0;
  std::optional<std::string> material;
  std::optional<std::string> actor;
  DetailArgs details;
  std::vector<std::string> clear;  // --clear names in command-line order, repeats kept
};

struct RmCommand {
  std::string id;
  std::uint64_t if_revision = 0;
};

struct MarkCommand {
  std::string material;
  model::MarkState state = model::MarkState::None;
  std::uint64_t if_revision = 0;
};

struct MarksCommand {};

// Alternatives in the order of the command listing: add, list, get, edit, rm, mark, marks.
using CliCommand = std::variant<AddCommand, ListCommand, GetCommand, EditCommand, RmCommand,
                                MarkCommand, MarksCommand>;

struct Cli {
  std::optional<std::string> data_dir;  // OS byte form, need not be UTF-8; never empty
  bool json = false;
  CliCommand command;
};

// Add, Edit, Rm and Mark.
bool is_write_command(const CliCommand& command);

}  // namespace sorvik::store
