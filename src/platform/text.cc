/*
 * Builds a message by copying template text and splicing each argument into the next "{}" hole, in
 * one left-to-right scan.
 */
#include "platform/text.h"

namespace sorvik::platform {

std::string fill_template(std::string_view tmpl, std::initializer_list<std::string_view> args) {
  std::string out;
  std::size_t extra = 0;
  for (std::string_view a : args) extra += a.size();
  out.reserve(tmpl.size() + extra);
  auto arg = args.begin();
  for (std::size_t pos = 0;;) {
    const std::size_t hole = tmpl.find("{}", pos);
    // Running out of arguments leaves later holes as they are, and surplus arguments are ignored;
    // "{} of {}" with {"3"} gives "3 of {}".
    if (hole == std::string_view::npos || arg == args.end()) {
      out.append(tmpl.substr(pos));
      return out;
    }
    out.append(tmpl.substr(pos, hole - pos));
    out.append(*arg++);
    pos = hole + 2;
  }
}

}  // namespace sorvik::platform
