/*
 * Tells write commands from reads; the executor opens the store, creating what is missing, only
 * for writes.
 */
#include "store/command.h"

namespace sorvik::store {

bool is_write_command(const CliCommand& command) {
  return std::holds_alternative<AddCommand>(command) ||
         std::holds_alternative<EditCommand>(command) ||
         std::holds_alternative<RmCommand>(command) || std::holds_alternative<MarkCommand>(command);
}

}  // namespace sorvik::store
