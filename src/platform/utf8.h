// UTF-8 checks and repair shared by the readers, the argument parser and path display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvik::platform {

// The length of the well-formed UTF-8 sequence that starts at bytes[pos] (1 for ASCII), or 0
// when none starts there; then bad is the offset of the byte that breaks it (pos itself for a
// byte that cannot begin a sequence, bytes.size() when the bytes end inside one). Inline: the
// JSON reader calls it for every non-ASCII character of a string.
inline std::size_t utf8_sequence_length(std::string_view bytes, std::size_t pos,
                                        std::size_t& bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char c = byte(pos);
  if (c < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    bad = pos;
    return 0;
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (pos + k >= bytes.size()) {
      bad = bytes.size();
      return 0;
    }
    const unsigned char d = byte(pos + k);
    if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) {
      bad = pos + k;
      return 0;
    }
  }
  return need;
}

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, as a lossy display form.
std::string utf8_lossy(std::string_view bytes);

// Decodes the code point at bytes[pos] of valid UTF-8 and advances pos past it.
char32_t next_code_point(std::string_view bytes, std::size_t& pos);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF, not a surrogate).
void append_utf8(std::string& out, char32_t cp);

}  // namespace sorvik::platform
