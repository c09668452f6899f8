#include "platform/float_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <version>

#include "platform/json_reader.h"

namespace {

using sorvik::platform::append_double;
using sorvik::platform::decimal_to_double;

std::string printed(double d) {
  std::string out;
  append_double(out, d);
  return out;
}

std::uint64_t bits_of(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// The exact halfway points next to 1, below the smallest subnormal (times 10^-324) and
// above the largest double.
constexpr std::string_view kAboveOne = "1.00000000000000011102230246251565404236316680908203125";
constexpr std::string_view kBelowOne = "0.999999999999999944488848768742172978818416595458984375";
constexpr std::string_view kBelowSmallest =
    "2.4703282292062327208828439643411068618252990130716238221279284125033775363510437593264991818"
    "0817996189898282347722858865463328355177969898199387398005390939063150356595155702263922908583"
    "9244910518443593180284993653615250031937045767824921936562366986365848075700158576926990370631"
    "1928279558551332927834338409351978015531246597263579574622766465272827220056374006485499977096"
    "5994704540208281662262378573934507363390079677619305775067401763246736009689513405355374585166"
    "6113422376667860416215968046191446729184030053005753084904876539171138659164623952491262365388"
    "1879636239373280423891018672348497668235089863388587925628302755995657524455507255189313690836"
    "254779186948667994968324049705821028513185451396213837722826145437693412532098591327667236328125";
constexpr std::string_view kAboveLargest =
    "1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490179775"
    "8720709633028641669288791094655554785194040263065748867150582068190890200070838367627385484581"
    "7711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699"
    "508093042880177904174497792";

// Identical doubles, zeros and NaNs by their sign too.
void expect_same(double got, double want, std::string_view label) {
  EXPECT_EQ(bits_of(got), bits_of(want)) << label << ": " << printed(got) << " vs " << printed(want);
}

TEST(FloatText, PrintsTheShortestForm) {
  const double kMax = std::numeric_limits<double>::max();
  struct Row {
    double value;
    std::string_view text;
  } rows[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123.456, "123.456"},
      {0.001, "0.001"},  // as long as 1e-03: fixed wins the tie
      {0.0001, "1e-04"},
      {1e-5, "1e-05"},
      {1.234e-5, "1.234e-05"},
      {1e15, "1e+15"},
      {123456789012345.0, "123456789012345"},
      {1e21, "1e+21"},
      {1e22, "1e+22"},
      {9.999999999999999e22, "1e+23"},
      {1e100, "1e+100"},
      {-1e-100, "-1e-100"},
      // A whole number in fixed notation shows its exact digits.
      {123456789012345680000.0, "123456789012345683968"},
      {18446744073709551616.0, "18446744073709551616"},
      {0x1p60, "1152921504606846976"},
      {9007199254740993.0, "9007199254740992"},
      // Powers of two: the neighbour below is twice as close as the one above.
      {0x1p85, "3.8685626227668134e+25"},
      {0x1p-1017, "7.120236347223045e-307"},
      {0x1p-1019, "1.7800590868057611e-307"},
      {0x1p-1022, "2.2250738585072014e-308"},
      {0x0.fffffffffffffp-1022, "2.225073858507201e-308"},
      // A halfway point reads back as the double only when its mantissa is even.
      {0x1.0cf959e41b98p+61, "2.422702663452e+18"},
      {0x1.5cab627598669p+64, "25124283203423997952"},
      {0x1.56d02cefe3edfp+75, "5.0590296811438076e+22"},
      // Of the shortest candidates 3e-324 to 7e-324, the nearest.
      {0x1p-1074, "5e-324"},
      {0x1p-1073, "1e-323"},
      {kMax, "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const Row& row : rows) EXPECT_EQ(printed(row.value), row.text) << row.text;
}

TEST(FloatText, ReadsTheNearestDouble) {
  const double kInf = std::numeric_limits<double>::infinity();
  const double kMax = std::numeric_limits<double>::max();
  auto longer = [](std::string_view s, std::string_view tail) { return std::string(s) + std::string(tail); };
  struct Row {
    std::string text;
    double value;
  } rows[] = {
      {"0", 0.0},
      {"-0.000e5", -0.0},
      {"1", 1.0},
      {"0.1", 0.1},
      {"-123.456e-1", -12.3456},
      {"0.000000000000000000000000000001e30", 1.0},
      {"9007199254740993", 0x1p53},  // halfway: to the even mantissa
      {"9007199254740995", 0x1.0000000000002p53},
      {"9007199254740993.00000000000000000000000000000000000001", 0x1.0000000000001p53},
      {std::string(kAboveOne), 1.0},
      {longer(kAboveOne, "01"), 0x1.0000000000001p0},
      {std::string(kBelowOne), 1.0},
      {longer(kBelowOne.substr(0, kBelowOne.size() - 1), "49999"), 0x1.fffffffffffffp-1},
      {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
      {"2.2250738585072014e-308", 0x1p-1022},
      {"1e-310", 1e-310},
      {"2.4703282292062327e-324", 0.0},
      {"2.4703282292062328e-324", 0x1p-1074},
      {longer(kBelowSmallest, "e-324"), 0.0},
      {longer(kBelowSmallest, "1e-324"), 0x1p-1074},
      {"-1e-400", -0.0},
      {"0.0000000001e-315", 0.0},
      {"1.7976931348623157e308", kMax},
      {"1.7976931348623158e308", kMax},
      {longer(kAboveLargest.substr(0, kAboveLargest.size() - 1), "1"), kMax},
      {std::string(kAboveLargest), kInf},
      {"1.7976931348623159e308", kInf},
      {"-1e400", -kInf},
  };
  for (const Row& row : rows) {
    const std::size_t e = row.text.find('e');
    std::string digits = row.text.substr(0, e);
    bool negative = !digits.empty() && digits[0] == '-';
    if (negative) digits.erase(0, 1);
    std::int64_t exponent = e == std::string::npos ? 0 : std::stoll(row.text.substr(e + 1));
    const std::size_t point = digits.find('.');
    if (point != std::string::npos) {
      exponent -= static_cast<std::int64_t>(digits.size() - point - 1);
      digits.erase(point, 1);
    }
    expect_same(decimal_to_double(negative, digits, exponent), row.value, row.text);
  }
}

// Exponents at the ends of their range, with the digits' own count added to them.
TEST(FloatText, ReadsExponentsAtTheEndsOfTheirRange) {
  const double kInf = std::numeric_limits<double>::infinity();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Row {
    std::string_view digits;
    std::int64_t exponent;
    double value;
  } rows[] = {
      {"1", kMax, kInf},       {"1000", kMax - 1, kInf}, {"12345", kMax - 2, kInf},
      {"1", kMin, 0.0},        {"1000", kMin, 0.0},      {"0001", kMin + 1, 0.0},
      {"0", kMax, 0.0},
  };
  for (const Row& row : rows) {
    const std::string label = std::string(row.digits) + "e" + std::to_string(row.exponent);
    expect_same(decimal_to_double(false, row.digits, row.exponent), row.value, label);
    expect_same(decimal_to_double(true, row.digits, row.exponent), -row.value, "-" + label);
  }
}

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
// Where the C++ library has the floating-point std::to_chars and std::from_chars, the own
// text must be theirs byte for byte, over every class of double and of decimal text.

constexpr int kCount = 4000;

double double_of(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The reader's result for one number text: its value, or its error message.
struct ReadResult {
  bool ok = false;
  double d = 0;
  std::string error;
};

ReadResult read_float(std::string_view text) {
  sorvik::platform::json::Reader r(text);
  sorvik::platform::json::Number n;
  ReadResult res;
  res.ok = r.read_number(n);
  if (!res.ok) {
    res.error = r.error_message();
  } else if (n.cls == sorvik::platform::json::NumberClass::kFloat) {
    res.d = n.d;
  } else {
    res.error = "not floating point";
  }
  return res;
}

TEST(FloatText, PrintsWhatStdToCharsPrints) {
  std::mt19937_64 rng(20240611);
  for (int k = 0; k < 6 * kCount; ++k) {
    std::uint64_t bits = rng();
    switch (k % 6) {
      case 0: break;                                          // any bit pattern
      case 1: bits &= 0x800FFFFFFFFFFFFFULL; break;           // subnormal
      case 2: bits &= 0xFFF0000000000000ULL; break;           // power of two
      case 3: bits = bits_of(static_cast<double>(bits >> (k % 60))); break;  // whole number
      case 4: bits = bits_of(static_cast<double>(bits % 100000) / 1000.0); break;  // short decimal
      case 5: bits = (bits & 0x800FFFFFFFFFFFFFULL) | 0x7FE0000000000000ULL; break;  // near the top
    }
    const double d = double_of(bits);
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    ASSERT_EQ(printed(d), std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)))
        << std::hexfloat << d;
  }
}

// A random JSON number text: sign, integer digits, fraction and exponent, each at times
// long or absent.
std::string random_number_text(std::mt19937_64& rng) {
  auto pick = [&](std::uint64_t n) { return rng() % n; };
  auto digits = [&](std::uint64_t n) {
    std::string s;
    for (std::uint64_t k = 0; k < n; ++k) s += static_cast<char>('0' + pick(10));
    return s;
  };
  auto length = [&] { return pick(8) == 0 ? 20 + pick(400) : 1 + pick(22); };
  std::string text = pick(2) == 0 ? "-" : "";
  if (pick(3) == 0) {
    text += '0';
  } else {
    text += static_cast<char>('1' + pick(9));
    text += digits(length() - 1);
  }
  if (pick(3) != 0) {
    text += '.';
    text += std::string(pick(4) == 0 ? pick(340) : 0, '0');
    text += digits(length());
  }
  if (pick(4) != 0) {
    text += pick(2) == 0 ? "e" : "E";
    text += pick(3) == 0 ? "-" : pick(2) == 0 ? "+" : "";
    text += std::to_string(pick(4) == 0 ? pick(100000) : pick(360));
  }
  return text;
}

// What the reader must give for text, from std::from_chars: the double, zero with the sign
// when too small, and an error when too large.
ReadResult expected_read(std::string_view text) {
  double d = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), d);
  ReadResult want;
  if (res.ec == std::errc()) {
    want.ok = true;
    want.d = d;
    return want;
  }
  // Out of range: the decimal exponent of the first significant digit tells which way.
  const std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  std::int64_t top = static_cast<std::int64_t>(point) - static_cast<std::int64_t>(first);
  if (first > point) ++top;
  if (mantissa.size() < text.size()) top += std::stoll(std::string(text.substr(mantissa.size() + 1)));
  if (top > 0) {
    want.error = "number out of range";
  } else {
    want.ok = true;
    want.d = text[0] == '-' ? -0.0 : 0.0;
  }
  return want;
}

TEST(FloatText, ReadsWhatStdFromCharsReads) {
  std::mt19937_64 rng(20240612);
  int floats = 0;
  for (int k = 0; k < 3 * kCount; ++k) {
    const std::string text = random_number_text(rng);
    if (text.find_first_of(".eE") == std::string::npos && text.size() < 19) continue;  // an integer
    const ReadResult got = read_float(text);
    if (got.error == "not floating point") continue;
    const ReadResult want = expected_read(text);
    ASSERT_EQ(got.ok, want.ok) << text << ": " << got.error;
    ASSERT_EQ(got.error, want.error) << text;
    ASSERT_EQ(bits_of(got.d), bits_of(want.d)) << text;
    ++floats;
  }
  EXPECT_GT(floats, 2 * kCount);
}

TEST(FloatText, ReadsHalfwayTextsAsStdFromCharsDoes) {
  if constexpr (std::numeric_limits<long double>::digits >= 64) {
    // The exact point halfway between a double and the next, as a long double can hold it;
    // the text exactly, cut short (below it) and with a digit more (above it).
    std::mt19937_64 rng(20240613);
    for (int k = 0; k < kCount; ++k) {
      std::uint64_t bits = rng() & 0x7FFFFFFFFFFFFFFFULL;
      if (k % 3 == 1) bits &= 0x000FFFFFFFFFFFFFULL;
      if (bits >= 0x7FEFFFFFFFFFFFFFULL) continue;
      const long double low = double_of(bits);
      const long double high = double_of(bits + 1);
      const long double mid = low + (high - low) / 2;
      char buf[900];
      const auto res = std::to_chars(buf, buf + sizeof buf, mid, std::chars_format::scientific, 800);
      ASSERT_EQ(res.ec, std::errc());
      const std::string exact(buf, res.ptr);
      const std::size_t e = exact.find('e');
      std::string mantissa = exact.substr(0, e);
      mantissa.erase(mantissa.find_last_not_of("0.") + 1);
      const std::string exponent = exact.substr(e);
      const std::size_t cut = 18 + static_cast<std::size_t>(rng() % 8);
      for (const std::string& text : {mantissa + exponent, mantissa.substr(0, cut) + exponent,
                                      mantissa + "000001" + exponent}) {
        const ReadResult want = expected_read(text);
        const ReadResult got = read_float(text);
        ASSERT_EQ(got.ok, want.ok) << text;
        ASSERT_EQ(bits_of(got.d), bits_of(want.d)) << text;
      }
    }
  }
}
#endif

}  // namespace
