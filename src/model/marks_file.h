// The marks file document: its writer and its strict decoder.
#pragma once

#include <string>
#include <string_view>

#include "model/record.h"
#include "platform/expected.h"
#include "platform/io_error.h"

namespace sorvik::model {

// Writes the marks document to fd, from "{" to the closing "}" (4n + 5 lines, or 4 lines
// with "{}" when there are no materials), without the final line feed.
platform::IoStatus write_marks_pretty(int fd, const Marks& marks);

// Decodes the whole content of the marks file, or returns the error text, which always
// ends with " at line {} column {}".
platform::Expected<Marks, std::string> decode_marks(std::string_view bytes);

}  // namespace sorvik::model
