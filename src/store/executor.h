// The one entry into the store.
#pragma once

#include "model/app_error.h"
#include "platform/json_value.h"
#include "store/command.h"

namespace sorvik::store {

// Resolves and opens the data directory, takes the lock, runs the command's operation and
// releases the lock before returning its result object or error. Memory that runs out on
// the way is the error "Cannot allocate memory (os error 12)".
model::Result<platform::json::Value> run_command(Cli cli);

}  // namespace sorvik::store
