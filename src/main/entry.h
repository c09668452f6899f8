// The program's entry point.
#pragma once

namespace sorvik::cli {

// Runs one command from the process arguments and returns the exit status
// (0 success, 1 operation or output error, 2 command-line error, 3 conflict).
int cli_main(int argc, char** argv);

}  // namespace sorvik::cli
