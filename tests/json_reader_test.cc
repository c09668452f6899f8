/*
 * Tests the JSON reader through its public calls: `position_at` turning byte offsets into line and
 * column, `read_value` and `skip_value` accepting or refusing text with exact messages and
 * positions, the nesting limit, the three number classes, string decoding and the flat `Tree`
 * layout. Most tables go through `read_text`, which reads each text twice, once into a tree and
 * once by skipping, and requires both passes to agree. Error positions count bytes. A refused byte
 * is counted in its own column, so `[1 2]` fails at 1:4 with the `2` at byte 3. Errors at the end
 * of the text give its full length as the column.
 */
#include "platform/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using sorvik::platform::json::NumberClass;
using sorvik::platform::json::position_at;
using sorvik::platform::json::Reader;
using sorvik::platform::json::Tree;
using sorvik::platform::json::Type;

// "ok", or the error text with its position as "text @line:column". A value skipped must
// give the same answer, at the same place, as one read into a tree.
std::string read_text(std::string_view text) {
  // Runs one pass. With skip false the value is built into a local `Tree`, and with skip true it
  // is only stepped over. Afterwards nothing but the end of input may follow.
  auto answer = [text](bool skip) -> std::string {
    Reader r(text);
    Tree tree;
    // The `||` only calls `fail` when bytes remain, and `fail` must yield false for `ok` to be
    // false. The `+1` matches the reader's own convention of counting the offending byte: in `[1]
    // x`, `offset()` is 4 at the `x`, so the error lands at 1:5.
    bool ok = (skip ? r.skip_value() : r.read_value(tree)) &&
              (r.peek() == Reader::kEnd || r.fail("trailing characters", r.offset() + 1));
    if (ok) return "ok";
    // The message comes from the reader, but the position is worked out here from the raw error
    // offset, so both passes are compared on the same terms.
    auto p = position_at(text, r.error_offset());
    return r.error_message() + " @" + std::to_string(p.line) + ":" + std::to_string(p.column);
  };
  // The read-into-tree answer is the reference, and the skip pass must match it exactly, message
  // and position alike.
  std::string read = answer(false);
  EXPECT_EQ(answer(true), read) << "skipped: " << text;
  return read;
}

TEST(JsonReader, PositionCountsLinesAndBytes) {
  // Each row pairs a byte offset with the line and column expected there. Lines start at 1, and
  // the column is the number of bytes since the last line feed.
  struct Row {
    std::string_view text;
    std::size_t offset, line, column;
  } rows[] = {
      {"", 0, 1, 0},        {"abc", 3, 1, 3},        {"a\n", 2, 2, 0},
      {"a\nbc", 3, 2, 1},   {"a\r\nbc", 5, 2, 2},    {"\n\n\n", 3, 4, 0},
      {"\xC3\xA9x", 3, 1, 3},
  };
  // A `\r` is an ordinary column byte, so `a\r\nbc` at offset 5 is 2:2. A two-byte sequence
  // advances the column by two, so the last row ends at column 3, not 2.
  for (const Row& row : rows) {
    auto p = position_at(row.text, row.offset);
    EXPECT_EQ(p.line, row.line) << row.text << " @" << row.offset;
    EXPECT_EQ(p.column, row.column) << row.text << " @" << row.offset;
  }
}

// Covers accepted documents, the only four white-space bytes, EOF at each point inside a
// container, string or escape, number grammar and range, escape and UTF-8 checks, control bytes,
// key types, trailing commas, surrogate pairing and trailing text.
TEST(JsonReader, AcceptsAndRefusesText) {
  struct Row {
    std::string input;
    std::string expected;
  } rows[] = {
      {" \t\r\n[1, {\"a\": [true, false, null]}, \"x\"] \n", "ok"},
      {"{}", "ok"},
      {"[]", "ok"},
      {"\"a\\/b\\\"\\\\\\b\\f\\n\\r\\t\\u00e9\"", "ok"},
      {"\"\x7F\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80\"", "ok"},
      // White space is only space, tab, line feed and carriage return.
      {"\f1", "expected value @1:1"},
      {"\xEF\xBB\xBF{}", "expected value @1:1"},
      {"", "EOF while parsing a value @1:0"},
      {"  \n ", "EOF while parsing a value @2:1"},
      {"[", "EOF while parsing a list @1:1"},
      {"[1", "EOF while parsing a list @1:2"},
      {"[1,", "EOF while parsing a value @1:3"},
      {"{", "EOF while parsing an object @1:1"},
      {"{\"a\"", "EOF while parsing an object @1:4"},
      {"{\"a\":", "EOF while parsing a value @1:5"},
      {"{\"a\":1", "EOF while parsing an object @1:6"},
      {"{\"a\":1,", "EOF while parsing a value @1:7"},
      {"\"abc", "EOF while parsing a string @1:4"},
      {"\"\\", "EOF while parsing a string @1:2"},
      {"\"\\u12", "EOF while parsing a string @1:5"},
      {"{\"a\" 1}", "expected `:` @1:6"},
      {"[1 2]", "expected `,` or `]` @1:4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` @1:8"},
      {"tru", "EOF while parsing a value @1:3"},
      {"trve", "expected ident @1:3"},
      {"nul1", "expected ident @1:4"},
      {"[01]", "invalid number @1:3"},
      {"-", "invalid number @1:1"},
      {"-x", "invalid number @1:2"},
      {"1.", "invalid number @1:2"},
      {"1.e3", "invalid number @1:3"},
      {"1e", "invalid number @1:2"},
      {"1e+}", "invalid number @1:4"},
      {"+1", "expected value @1:1"},
      {".5", "expected value @1:1"},
      {"[1e400]", "number out of range @1:6"},
      {"-1e400", "number out of range @1:6"},
      {"1e-400", "ok"},
      {"[\"\\q\"]", "invalid escape @1:4"},
      {"\"\\u12G4\"", "invalid escape @1:6"},
      {"\"\\x\"", "invalid escape @1:3"},
      {"\"\xFF\"", "invalid unicode code point @1:2"},
      {"\"\xC3\x28\"", "invalid unicode code point @1:3"},
      {"\"\xC0\xAF\"", "invalid unicode code point @1:2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point @1:3"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point @1:3"},
      {"\"\xE6\xBC\"", "invalid unicode code point @1:4"},
      {"\"\xE6\xBC", "EOF while parsing a string @1:3"},
      {"\"a\\n\xFF\"", "invalid unicode code point @1:5"},
      {std::string("\"a\0b\"", 5), "control character (\\u0000-\\u001F) found while parsing a string @1:3"},
      {"\"\x1F\"", "control character (\\u0000-\\u001F) found while parsing a string @1:2"},
      {"\"\\n\t\"", "control character (\\u0000-\\u001F) found while parsing a string @1:4"},
      {"{1:2}", "key must be a string @1:2"},
      {"{\"a\":1,2:3}", "key must be a string @1:8"},
      {"{,}", "key must be a string @1:2"},
      {"[1,]", "trailing comma @1:4"},
      {"{\"a\":1, \n}", "trailing comma @2:1"},
      {"[,1]", "expected value @1:2"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape @1:7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape @1:13"},
      {"\"\\uD800\\uD800\"", "lone leading surrogate in hex escape @1:13"},
      {"\"\\uD800\"", "unexpected end of hex escape @1:8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape @1:9"},
      {"\"\\uD800", "EOF while parsing a string @1:7"},
      {"\"\\uD83D\\uDE00\"", "ok"},
      {"[1] x", "trailing characters @1:5"},
  };
  // Every expected string is the full `message @line:column` form, so a change in either wording
  // or position shows up here.
  for (const Row& row : rows) EXPECT_EQ(read_text(row.input), row.expected) << row.input;
}

// Builds `depth` nested arrays, or objects with key `k`, around a single `0`. Depth 127 must pass,
// and depth 128 must fail on the opening of the 128th level.
TEST(JsonReader, NestingStopsAtTheLimit) {
  for (std::string open : {"[", "{\"k\":"}) {
    for (int depth : {1, 127, 128}) {
      std::string text;
      for (int i = 0; i < depth; ++i) text += open;
      text += "0";
      for (int i = 0; i < depth; ++i) text += open == "[" ? "]" : "}";
      std::string expected = "ok";
      if (depth > 127) {
        // The 128th opener starts after 127 copies of `open`, and the column counts that opener.
        // For `[` this gives 127·1+1 = 128. For `{"k":` it gives 127·5+1 = 636.
        expected = "recursion limit exceeded @1:" + std::to_string(127 * open.size() + 1);
      }
      EXPECT_EQ(read_text(text), expected) << open << " x " << depth;
    }
  }
}

// Integers that fit in u64 are `kUnsigned`, negative integers that fit in i64 are `kNegative`, and
// everything else is `kFloat`. That includes one past either limit, any fraction or exponent, and
// `-0`, which keeps its sign only as a double.
TEST(JsonReader, TellsTheThreeNumberClassesApart) {
  struct Row {
    std::string_view input;
    NumberClass cls;
    std::uint64_t u;
    std::int64_t i;
    // Only the field that matches `cls` is checked, so the other two columns of each row are left
    // as zero.
    double d;
  } rows[] = {
      {"0", NumberClass::kUnsigned, 0, 0, 0},
      {"42", NumberClass::kUnsigned, 42, 0, 0},
      {"18446744073709551615", NumberClass::kUnsigned, 18446744073709551615ULL, 0, 0},
      {"18446744073709551616", NumberClass::kFloat, 0, 0, 18446744073709551616.0},
      {"-1", NumberClass::kNegative, 0, -1, 0},
      {"-9223372036854775808", NumberClass::kNegative, 0, INT64_MIN, 0},
      {"-9223372036854775809", NumberClass::kFloat, 0, 0, -9223372036854775809.0},
      {"-0", NumberClass::kFloat, 0, 0, -0.0},
      {"1.0", NumberClass::kFloat, 0, 0, 1.0},
      {"1e0", NumberClass::kFloat, 0, 0, 1.0},
      {"-2.5E+2", NumberClass::kFloat, 0, 0, -250.0},
      {"1e-400", NumberClass::kFloat, 0, 0, 0.0},
      {"-1e-400", NumberClass::kFloat, 0, 0, -0.0},
      {"-0.00123456e4", NumberClass::kFloat, 0, 0, -12.3456},
      {"1.7976931348623157e308", NumberClass::kFloat, 0, 0, 1.7976931348623157e308},
  };
  for (const Row& row : rows) {
    Reader r(row.input);
    sorvik::platform::json::Number n;
    ASSERT_TRUE(r.read_number(n)) << row.input << ": " << r.error_message();
    // `read_number` must stop exactly at the end of the number, neither short of it nor past it.
    EXPECT_EQ(r.offset(), row.input.size()) << row.input;
    EXPECT_EQ(n.cls, row.cls) << row.input;
    if (row.cls == NumberClass::kUnsigned) {
      EXPECT_EQ(n.u, row.u) << row.input;
    }
    if (row.cls == NumberClass::kNegative) {
      EXPECT_EQ(n.i, row.i) << row.input;
    }
    if (row.cls == NumberClass::kFloat) {
      EXPECT_EQ(n.d, row.d) << row.input;
      // `EXPECT_EQ` treats `0.0` and `-0.0` as equal, so the sign is compared separately for `-0`
      // and `-1e-400`.
      EXPECT_EQ(std::signbit(n.d), std::signbit(row.d)) << row.input;
    }
  }
}

// The exponent's text may hold any number of digits, and a number any number of zeros that
// move its point: neither may tip a tiny value over into a huge one, or the reverse.
TEST(JsonReader, ExponentsOfAnyLengthKeepTheirMeaning) {
  // Forty nines overflow any integer type, so the exponent's size must be judged without fitting
  // it into one.
  const std::string nines(40, '9');
  // More zeros than the 10^8 any exponent once counted up to; each input is built in turn.
  constexpr std::size_t kZeros = 100000400;
  // Input is `head`, then `zeros` copies of `'0'`, then `tail`, built just before it is read.
  struct Row {
    std::string head;
    std::size_t zeros;  // after head
    std::string tail;
    std::string expected;  // "0", "-0" or the error
  } rows[] = {
      {"1e" + nines, 0, "", "number out of range"},
      {"-1e+" + nines, 0, "", "number out of range"},
      {"1e-" + nines, 0, "", "0"},
      {"-1e-" + nines, 0, "", "-0"},
      {"1", kZeros, "e-1000000000", "0"},
      {"-0.", kZeros, "1e1000000000", "number out of range"},
  };
  for (const Row& row : rows) {
    std::string input = row.head;
    input.append(row.zeros, '0');
    input += row.tail;
    const std::string label = row.head + " " + std::to_string(row.zeros) + " zeros " + row.tail;
    Reader r(input);
    sorvik::platform::json::Number n;
    std::string got;
    if (!r.read_number(n)) {
      got = r.error_message();
    } else if (n.cls == NumberClass::kFloat && n.d == 0) {
      got = std::signbit(n.d) ? "-0" : "0";
    } else {
      got = "another value";
    }
    EXPECT_EQ(got, row.expected) << label;
  }
}

// A string with no escapes comes back as a view into the input, the empty string included. Any
// escape makes the reader return decoded text held elsewhere, which `in_input` detects.
TEST(JsonReader, DecodesStringsAndBorrowsPlainOnes) {
  struct Row {
    std::string_view input;
    std::string_view text;
    bool borrowed;
  } rows[] = {
      {"\"plain text\"", "plain text", true},
      {"\"\"", "", true},
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9", true},
      {"\"a\\\"b\\\\c\\/d\"", "a\"b\\c/d", false},
      {"\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t", false},
      {"\"\\u0000\"", std::string_view("\0", 1), false},
      {"\"\\u0061\\u00E9\\u6F22\"", "a\xC3\xA9\xE6\xBC\xA2", false},
      {"\"x\\uD83D\\uDE00y\"", "x\xF0\x9F\x98\x80y", false},
  };
  for (const Row& row : rows) {
    Reader r(row.input);
    std::string_view out;
    // `read_string` is called with the reader at the opening quote.
    ASSERT_EQ(r.peek(), '"') << row.input;
    ASSERT_TRUE(r.read_string(out)) << row.input << ": " << r.error_message();
    EXPECT_EQ(out, row.text) << row.input;
    EXPECT_EQ(r.in_input(out), row.borrowed) << row.input;
    // Reading a string consumes through its closing quote and no further.
    EXPECT_EQ(r.offset(), row.input.size()) << row.input;
  }
}

// The tree is one flat vector in file order: the root is node 0, and each node's `end` is the
// index just past its subtree. Here that gives 8 nodes: the root; `b` with 1, -2 and 0.5; `a` with
// `k1`; and the second `b`.
TEST(JsonReader, TreeKeepsMembersInFileOrderWithRepeats) {
  std::string input = "{\"b\": [1, -2, 0.5], \"a\": {\"k\\u0031\": null}, \"b\": \"x\\ty\"}";
  Reader r(input);
  Tree t;
  // The second argument becomes the key of the root node.
  ASSERT_TRUE(r.read_value(t, "top")) << input << ": " << r.error_message();
  ASSERT_EQ(t.size(), 8u) << input;
  EXPECT_EQ(t[0].type, Type::kObject) << input;
  EXPECT_EQ(t.key(t[0]), "top") << input;
  EXPECT_EQ(t[0].end, 8u) << input;
  // Members of the top object: b (array of three), a (object of one), b again.
  std::size_t first = 1, second = t[first].end, third = t[second].end;
  EXPECT_EQ(t.key(t[first]), "b") << input;
  EXPECT_EQ(t[first].type, Type::kArray) << input;
  // Each number lands in the field of its class: `u` for 1, `i` for -2 and `d` for 0.5.
  EXPECT_EQ(t[first + 1].number.u, 1u) << input;
  EXPECT_EQ(t[first + 2].number.i, -2) << input;
  EXPECT_EQ(t[first + 3].number.d, 0.5) << input;
  EXPECT_EQ(t.key(t[second]), "a") << input;
  // Keys are decoded like any string, so the escaped key comes back as `k1`.
  EXPECT_EQ(t.key(t[second + 1]), "k1") << input;
  EXPECT_EQ(t[second + 1].type, Type::kNull) << input;
  // A repeated key is kept as its own node rather than replacing the first one.
  EXPECT_EQ(t.key(t[third]), "b") << input;
  EXPECT_EQ(t.text(t[third]), "x\ty") << input;
  EXPECT_EQ(t[third].end, t.size()) << input;
}

}  // namespace
