// Jaro similarity of two texts, used to suggest a known name for a mistyped one.
#pragma once

#include <string_view>

namespace sorvik::platform {

// The Jaro similarity of a and b, compared by code point: 1.0 for two empty texts, 0.0 when
// exactly one is empty or nothing matches, else the mean of the two match ratios and the
// share of matches that are not transposed. Ill-formed UTF-8 bytes count as one unit each.
double jaro_similarity(std::string_view a, std::string_view b);

}  // namespace sorvik::platform
