#include "platform/float_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace sorvik::platform {
namespace {

// A non-negative integer in base 10^9, least significant limb first.
using Limbs = std::vector<std::uint32_t>;
constexpr std::uint32_t kLimbBase = 1000000000;

constexpr int kMantissaBits = 52;
constexpr int kMinExponent = -1074;  // the exponent of the smallest subnormal's bit
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << kMantissaBits;
constexpr std::uint64_t kInfinityBits = 0x7FF0000000000000ULL;

Limbs limbs_of(std::uint64_t x) {
  Limbs a;
  while (x != 0) {
    a.push_back(static_cast<std::uint32_t>(x % kLimbBase));
    x /= kLimbBase;
  }
  return a;
}

void multiply(Limbs& a, std::uint32_t f) {
  // Through a plain pointer: this loop is most of the work, also in unoptimised builds.
  std::uint32_t* limb = a.data();
  std::uint64_t carry = 0;
  for (std::size_t k = 0, n = a.size(); k < n; ++k) {
    std::uint64_t p = std::uint64_t{limb[k]} * f + carry;
    limb[k] = static_cast<std::uint32_t>(p % kLimbBase);
    carry = p / kLimbBase;
  }
  while (carry != 0) {
    a.push_back(static_cast<std::uint32_t>(carry % kLimbBase));
    carry /= kLimbBase;
  }
}

// a times base^count, where base^chunk is the largest power of base that fits 32 bits.
void multiply_power(Limbs& a, std::uint32_t base, int chunk, int count) {
  std::uint32_t big = 1;
  for (int k = 0; k < chunk; ++k) big *= base;
  for (; count >= chunk; count -= chunk) multiply(a, big);
  std::uint32_t rest = 1;
  for (; count > 0; --count) rest *= base;
  if (rest != 1) multiply(a, rest);
}

std::string digits_of(const Limbs& a) {
  std::string s(9 * a.size(), '0');
  char* end = s.data() + s.size();
  for (std::size_t k = 0; k < a.size(); ++k) {
    std::uint32_t limb = a[k];
    for (char* p = end - 9 * k; limb != 0; limb /= 10) *--p = static_cast<char>('0' + limb % 10);
  }
  s.erase(0, std::min(s.find_first_not_of('0'), s.size()));
  return s;
}

// An exact decimal: digits * 10^exponent, digits without leading zeros.
struct Decimal {
  std::string digits;
  std::int64_t exponent = 0;
};

// The exact decimals x * 2^power for a few x > 0 and one power share the factor: 2^power
// itself, or for a negative power 5^-power over 10^-power (so the exponent is never above 0).
class Scale {
 public:
  explicit Scale(int power) : factor_{1}, exponent_(power < 0 ? power : 0) {
    if (power >= 0) {
      multiply_power(factor_, 2, 31, power);
    } else {
      multiply_power(factor_, 5, 13, -power);
    }
  }

  Decimal times(std::uint64_t x) const {
    Limbs product(factor_.size() + 2, 0);
    const Limbs xs = limbs_of(x);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < factor_.size() || carry != 0; ++j) {
        std::uint64_t p = product[i + j] + carry;
        if (j < factor_.size()) p += std::uint64_t{xs[i]} * factor_[j];
        product[i + j] = static_cast<std::uint32_t>(p % kLimbBase);
        carry = p / kLimbBase;
      }
    }
    while (!product.empty() && product.back() == 0) product.pop_back();
    return {digits_of(product), exponent_};
  }

 private:
  Limbs factor_;
  std::int64_t exponent_;
};

// The order of two positive decimals whose digits have no leading zeros.
int compare(std::string_view a, std::int64_t a_exp, std::string_view b, std::int64_t b_exp) {
  const std::int64_t a_top = static_cast<std::int64_t>(a.size()) + a_exp;
  const std::int64_t b_top = static_cast<std::int64_t>(b.size()) + b_exp;
  if (a_top != b_top) return a_top < b_top ? -1 : 1;
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    char x = k < a.size() ? a[k] : '0';
    char y = k < b.size() ? b[k] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// A positive finite double as mantissa * 2^exponent, with the mantissa's hidden bit.
struct Binary {
  std::uint64_t mantissa;
  int exponent;
};

Binary binary_of(std::uint64_t bits) {
  const auto biased = static_cast<int>(bits >> kMantissaBits);
  const std::uint64_t fraction = bits & (kHiddenBit - 1);
  if (biased == 0) return {fraction, kMinExponent};
  return {fraction | kHiddenBit, biased - 1075};
}

// A power of two has a neighbour below it at half the distance of the one above, except
// the smallest normal double, whose neighbour below is a subnormal as far away.
bool has_closer_lower_neighbour(Binary b) {
  return b.mantissa == kHiddenBit && b.exponent > kMinExponent;
}

std::uint64_t bits_of(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

double double_of(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// A double within a few units in the last place of digits * 10^exponent (no leading
// zeros; within the range of doubles), from the first 19 digits. Never zero or infinity.
std::uint64_t estimate_bits(std::string_view digits, std::int64_t exponent) {
  std::uint64_t head = 0;
  const std::size_t used = std::min<std::size_t>(digits.size(), 19);
  for (std::size_t k = 0; k < used; ++k) head = head * 10 + static_cast<std::uint64_t>(digits[k] - '0');
  const auto scale = static_cast<int>(exponent + static_cast<std::int64_t>(digits.size() - used));
  // Two steps, so that neither power of ten leaves the range of doubles.
  double d = static_cast<double>(head) * std::pow(10.0, scale / 2) * std::pow(10.0, scale - scale / 2);
  if (!(d > 0)) return 1;
  if (std::isinf(d)) return kInfinityBits - 1;
  return bits_of(d);
}

// digits * 10^exponent in fixed notation: "1200", "1.25" or "0.0012".
void append_fixed(std::string& out, std::string_view digits, std::int64_t exponent) {
  const auto n = static_cast<std::int64_t>(digits.size());
  if (exponent >= 0) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent), '0');
  } else if (n + exponent > 0) {
    const auto whole = static_cast<std::size_t>(n + exponent);
    out += digits.substr(0, whole);
    out += '.';
    out += digits.substr(whole);
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - n), '0');
    out += digits;
  }
}

void append_scientific(std::string& out, std::string_view digits, std::int64_t exponent) {
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  std::int64_t e = static_cast<std::int64_t>(digits.size()) - 1 + exponent;
  out += e < 0 ? "e-" : "e+";
  if (e < 0) e = -e;
  if (e < 10) out += '0';
  out += std::to_string(e);
}

// Adds one to a digit string in place; false when it carries out of its width.
bool increment(std::string& s) {
  for (std::size_t k = s.size(); k-- > 0;) {
    if (s[k] != '9') {
      ++s[k];
      return true;
    }
    s[k] = '0';
  }
  return false;
}

// Subtracts one from a digit string in place; false when it is all zeros.
bool decrement(std::string& s) {
  for (std::size_t k = s.size(); k-- > 0;) {
    if (s[k] != '0') {
      --s[k];
      return true;
    }
    s[k] = '9';
  }
  return false;
}

bool all_zeros(std::string_view s) { return s.find_first_not_of('0') == std::string_view::npos; }

// The shortest digits that read back as the double b, and the power of ten behind them.
// Works on the exact value and the two halfway points to its neighbours, all scaled to
// integers by one power of ten.
Decimal shortest_digits(Binary b, Decimal& exact) {
  const std::uint64_t m4 = b.mantissa * 4;
  const Scale scale(b.exponent - 2);
  const Decimal low = scale.times(m4 - (has_closer_lower_neighbour(b) ? 1 : 2));
  const Decimal high = scale.times(m4 + 2);
  exact = scale.times(m4);
  // A halfway point reads back as the double itself when its mantissa is even.
  const bool inclusive = b.mantissa % 2 == 0;
  const std::size_t n = high.digits.size();
  const std::string lo = std::string(n - low.digits.size(), '0') + low.digits;
  const std::string mid = std::string(n - exact.digits.size(), '0') + exact.digits;
  const std::string& hi = high.digits;

  // The fewest leading places t at which some multiple of 10^(n - t) lies within the
  // bounds: the candidates are first..last.
  for (std::size_t t = 1;; ++t) {
    std::string first = lo.substr(0, t);
    if ((!all_zeros(std::string_view(lo).substr(t)) || !inclusive) && !increment(first)) continue;
    std::string last = hi.substr(0, t);
    if (!inclusive && all_zeros(std::string_view(hi).substr(t)) && !decrement(last)) continue;
    if (first > last) continue;

    // The candidate nearest to the exact value, a tie going to the even one.
    std::string pick = mid.substr(0, t);
    const std::string_view dropped = std::string_view(mid).substr(t);
    bool up = false;
    if (!dropped.empty()) {
      if (dropped[0] != '5') {
        up = dropped[0] > '5';
      } else {
        up = !all_zeros(dropped.substr(1)) || (pick.back() - '0') % 2 == 1;
      }
    }
    if (up && !increment(pick)) pick = last;
    if (pick < first) pick = first;
    if (pick > last) pick = last;
    return {pick, static_cast<std::int64_t>(n - t) + high.exponent};
  }
}

// exponent + count, held at the largest exponent rather than overflowing.
std::int64_t add_saturated(std::int64_t exponent, std::size_t count) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const auto room = static_cast<std::uint64_t>(kMax - std::max<std::int64_t>(exponent, 0));
  if (count > room) return kMax;
  return exponent + static_cast<std::int64_t>(count);
}

}  // namespace

double decimal_to_double(bool negative, std::string_view digits, std::int64_t exponent) {
  const double zero = negative ? -0.0 : 0.0;
  const std::size_t lead = digits.find_first_not_of('0');
  if (lead == std::string_view::npos) return zero;
  digits.remove_prefix(lead);
  const std::size_t trail = digits.find_last_not_of('0');
  exponent = add_saturated(exponent, digits.size() - trail - 1);
  digits = digits.substr(0, trail + 1);

  // The value lies in [10^(top - 1), 10^top): beyond about 1.8e308 or below about 2.5e-324
  // no double is needed to tell.
  const std::int64_t top = add_saturated(exponent, digits.size());
  if (top > 310) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    return negative ? -kInfinity : kInfinity;
  }
  if (top < -324) return zero;

  // From an estimate, step to the neighbour while the value lies beyond a halfway point.
  std::uint64_t bits = estimate_bits(digits, exponent);
  for (;;) {
    const Binary b = binary_of(bits);
    const bool odd = b.mantissa % 2 == 1;
    const Scale scale(b.exponent - 2);
    const Decimal up = scale.times(b.mantissa * 4 + 2);
    int c = compare(digits, exponent, up.digits, up.exponent);
    if (c > 0 || (c == 0 && odd)) {
      ++bits;
      if (bits == kInfinityBits) break;
      continue;
    }
    const Decimal down = scale.times(b.mantissa * 4 - (has_closer_lower_neighbour(b) ? 1 : 2));
    c = compare(digits, exponent, down.digits, down.exponent);
    if (c < 0 || (c == 0 && odd)) {
      if (--bits == 0) break;
      continue;
    }
    break;
  }
  const double d = double_of(bits);
  return negative ? -d : d;
}

void append_double(std::string& out, double value) {
  if (std::signbit(value)) out += '-';
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  value = std::fabs(value);
  if (std::isinf(value)) {
    out += "inf";
    return;
  }
  if (value == 0) {
    out += '0';
    return;
  }
  Decimal exact;
  const Decimal d = shortest_digits(binary_of(bits_of(value)), exact);
  const auto n = static_cast<std::int64_t>(d.digits.size());
  const std::int64_t e = n - 1 + d.exponent;
  const std::int64_t scientific = n + (n > 1 ? 1 : 0) + 2 + (e >= 100 || e <= -100 ? 3 : 2);
  const std::int64_t fixed = d.exponent >= 0    ? n + d.exponent
                             : n + d.exponent > 0 ? n + 1
                                                  : 2 - d.exponent;
  if (scientific < fixed) {
    append_scientific(out, d.digits, d.exponent);
  } else if (d.exponent > 0) {
    // A whole number: all its exact digits, not the shortest ones padded with zeros. Its
    // exact decimal has no power of ten above one, only zeros behind the point.
    const auto fraction = static_cast<std::size_t>(-exact.exponent);
    out += std::string_view(exact.digits).substr(0, exact.digits.size() - fraction);
  } else {
    append_fixed(out, d.digits, d.exponent);
  }
}

}  // namespace sorvik::platform
