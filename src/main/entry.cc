#include "main/entry.h"

namespace sorvik::cli {

int cli_main(int, char**) { return 1; }

}  // namespace sorvik::cli
