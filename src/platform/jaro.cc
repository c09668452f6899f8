/*
 * Computes Jaro similarity over code points. Both texts are decoded into code-point vectors, and
 * each unit of a is greedily paired with an equal, still-free unit of b inside a window around the
 * same index. The paired units are then walked in order on both sides, and mismatches there count
 * as transpositions.
 */
#include "platform/jaro.h"

#include <algorithm>
#include <vector>

#include "platform/utf8.h"

namespace sorvik::platform {
namespace {

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  // Validity is judged for the whole text: one bad byte makes every byte, including those of
  // well-formed multi-byte characters, a separate unit.
  if (is_valid_utf8(text)) {
    std::size_t pos = 0;
    while (pos < text.size()) out.push_back(next_code_point(text, pos));
  } else {
    // Callers pass display text; raw bytes still compare sensibly one by one.
    for (char c : text) out.push_back(static_cast<unsigned char>(c));
  }
  return out;
}

}  // namespace

double jaro_similarity(std::string_view a_text, std::string_view b_text) {
  const std::vector<char32_t> a = code_points(a_text);
  const std::vector<char32_t> b = code_points(b_text);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;

  const std::size_t longer = std::max(a.size(), b.size());
  // The window is floor(longer / 2) - 1, clamped at 0. Lengths 6 and 6 give range 2, so a[3] may
  // pair with b[1] through b[5]; a longest length of 1 gives range 0.
  const std::size_t range = longer / 2 == 0 ? 0 : longer / 2 - 1;
  std::vector<bool> a_matched(a.size(), false);
  std::vector<bool> b_matched(b.size(), false);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t lo = i > range ? i - range : 0;
    const std::size_t hi = std::min(b.size(), i + range + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      // Each unit of b pairs at most once, and the first free equal one in the window wins,
      // scanning left to right.
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = true;
        b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;

  std::size_t half_transpositions = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++half_transpositions;
    ++j;
  }
  // Each swapped pair shows up twice. For "martha" and "marhta", all 6 units match, t/h and h/t
  // mismatch for 2 halves, which gives 1 transposition and (1 + 1 + 5/6) / 3 ≈ 0.944.
  const std::size_t transpositions = half_transpositions / 2;

  const double m = static_cast<double>(matches);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          static_cast<double>(matches - transpositions) / m) /
         3.0;
}

}  // namespace sorvik::platform
