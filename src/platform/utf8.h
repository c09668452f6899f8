// UTF-8 checks and repair shared by the readers, the argument parser and path display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvik::platform {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, as a lossy display form.
std::string utf8_lossy(std::string_view bytes);

// Decodes the code point at bytes[pos] of valid UTF-8 and advances pos past it.
char32_t next_code_point(std::string_view bytes, std::size_t& pos);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF, not a surrogate).
void append_utf8(std::string& out, char32_t cp);

}  // namespace sorvik::platform
