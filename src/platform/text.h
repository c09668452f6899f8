// Filling the "{}" holes of the system's message templates.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace sorvik::platform {

// tmpl with each "{}" replaced, from left to right, by the next argument; holes beyond the
// arguments stay as they are.
std::string fill_template(std::string_view tmpl, std::initializer_list<std::string_view> args);

}  // namespace sorvik::platform
