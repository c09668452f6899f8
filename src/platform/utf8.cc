/*
 * Validates, repairs, decodes and encodes UTF-8. Validation and repair walk the bytes with
 * utf8_sequence_length, while the decoder and encoder assume well-formed input and check nothing
 * themselves.
 */
#include "platform/utf8.h"

namespace sorvik::platform {

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0, bad = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = utf8_sequence_length(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  // Valid input is copied whole, skipping the rebuild.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0, bad = 0;
  while (i < bytes.size()) {
    std::size_t n = utf8_sequence_length(bytes, i, bad);
    if (n == 0) {
      // The maximal ill-formed part becomes one replacement character.
      out += "\xEF\xBF\xBD";
      // Resume at the breaking byte so it may start the next sequence: E2 41 gives bad=1, so one
      // U+FFFD then 'A'. When bad is pos, that byte alone is skipped.
      i = bad > i ? bad : i + 1;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Lead-byte ranges alone pick the length and continuation bytes go unchecked, so pos must start a
// complete well-formed sequence.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  char32_t c = b(pos);
  if (c < 0x80) {
    pos += 1;
    return c;
  }
  // C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
  if (c < 0xE0) {
    char32_t cp = ((c & 0x1F) << 6) | (b(pos + 1) & 0x3F);
    pos += 2;
    return cp;
  }
  if (c < 0xF0) {
    char32_t cp = ((c & 0x0F) << 12) | ((b(pos + 1) & 0x3F) << 6) | (b(pos + 2) & 0x3F);
    pos += 3;
    return cp;
  }
  char32_t cp = ((c & 0x07) << 18) | ((b(pos + 1) & 0x3F) << 12) | ((b(pos + 2) & 0x3F) << 6) |
                (b(pos + 3) & 0x3F);
  pos += 4;
  return cp;
}

// U+20AC is below 0x10000, so it becomes three bytes: E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace sorvik::platform
