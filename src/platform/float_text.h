// Decimal text of doubles, exact and independent of the locale: reading a decimal number
// to the nearest double and writing a double in its shortest form. Both work on exact
// decimal expansions, so they are slow next to the C++ library's; they serve the rare
// numbers that are neither unsigned nor negative 64-bit integers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvik::platform {

// The double nearest to digits * 10^exponent, negated when negative; digits are ASCII
// decimal digits, any number of them (leading and trailing zeros allowed, none at all
// meaning zero). A halfway value goes to the even neighbour. A value from half the gap
// above the largest double up is infinity; one at or below half the smallest double is
// zero, with the sign kept.
double decimal_to_double(bool negative, std::string_view digits, std::int64_t exponent);

// Appends value in its shortest form: the fewest significant digits that read back as
// value (of two such candidates the nearer, ties to an even last digit), written in
// fixed notation unless scientific notation ("1e+22", "1.5e-07") is shorter; a whole
// number in fixed notation shows all its exact digits. Infinity and NaN are "inf" and
// "nan", and every negative value (-0 included) has a "-".
void append_double(std::string& out, double value);

}  // namespace sorvik::platform
