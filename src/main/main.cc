/*
 * Hands the process arguments to cli_main and returns its status as the exit code.
 */
#include "main/entry.h"

int main(int argc, char** argv) { return sorvik::cli::cli_main(argc, argv); }
