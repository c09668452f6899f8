/*
 * Reads JSON text one token at a time. Reader keeps a byte offset, a nesting depth, a scratch
 * buffer for decoded strings and the first error. value() recurses through one value of any kind,
 * either appending Nodes to a Tree in document order or, without a tree, only checking it. Strings
 * without escapes come back as views into the input; at the first backslash, decoding moves to
 * string_slow, which builds the text in scratch_. parse_value runs one read, rejects trailing
 * bytes and turns the flat Tree into Value objects through node_to_value.
 */
#include "platform/json_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "platform/float_text.h"
#include "platform/utf8.h"

namespace sorvik::platform::json {
namespace {

// What a byte means inside a string.
enum ByteClass : std::uint8_t { kPlain, kQuote, kBackslash, kControl, kHigh };

constexpr std::array<std::uint8_t, 256> make_byte_classes() {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t c = 0; c < 256; ++c) {
    t[c] = c < 0x20 ? kControl : c >= 0x80 ? kHigh : kPlain;
  }
  // Quote and backslash are set after the loop, overriding the kPlain the loop gave them.
  t['"'] = kQuote;
  t['\\'] = kBackslash;
  return t;
}
constexpr std::array<std::uint8_t, 256> kByteClass = make_byte_classes();

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Advances i over plain string bytes, eight at a time while it can.
inline std::size_t skip_plain(const unsigned char* p, std::size_t i, std::size_t n) {
  // memcpy loads eight bytes regardless of alignment. In the special word, a byte gets its high
  // bit from (x - 0x20) & ~x when it is below 0x20, from the quote and backslash terms when the
  // XOR made it zero, and from w itself when it is 0x80 or above.
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    std::uint64_t quote = w ^ (kOnes * '"');
    std::uint64_t backslash = w ^ (kOnes * '\\');
    std::uint64_t special = ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) |
                            ((backslash - kOnes) & ~backslash) | w;
    // A borrow from a lower byte can also flag a byte; any flag only ends the fast loop, and the
    // byte loop below then decides each byte by the table.
    if ((special & kHighBits) != 0) break;
    i += 8;
  }
  while (i < n && kByteClass[p[i]] == kPlain) ++i;
  return i;
}

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number's text in pieces: the integer digits, the fraction digits (empty without a
// point) and the value of the exponent (0 without one); end is the offset just past it.
struct NumberText {
  bool negative = false;
  bool is_float = false;  // it has a fraction or an exponent
  std::string_view integer;
  std::string_view fraction;
  std::int64_t exponent = 0;
  std::size_t end = 0;
};

// Once the exponent reaches this value it stops growing, so the largest it can become is
// 99999999999999999 * 10 + 9 = 10^18 - 1, well inside int64.
constexpr std::int64_t kExponentSaturation = 100000000000000000;  // 10^17

// Scans the number that starts at start ('-' or a digit). False when it is malformed;
// then bad is the offset its error points at.
bool scan_number(std::string_view t, std::size_t start, NumberText& num, std::size_t& bad) {
  const std::size_t n = t.size();
  std::size_t i = start;
  auto digit_at = [&](std::size_t k) { return k < n && is_digit(t[k]); };
  // The byte at k must be a digit: where the error of a number that stops short points.
  auto need_digit = [&](std::size_t k) {
    // Error offsets point one past the offending byte, so position_at reports its column counting
    // from 1; when the text has ended, the offset is n.
    bad = k >= n ? n : k + 1;
    return digit_at(k);
  };
  // Digits are consumed from the current i; k only marks where the returned view starts.
  auto digits_from = [&](std::size_t k) {
    while (digit_at(i)) ++i;
    return t.substr(k, i - k);
  };

  num.negative = t[i] == '-';
  if (num.negative) ++i;
  if (!need_digit(i)) return false;
  if (t[i] == '0') {
    num.integer = t.substr(i++, 1);
    // A leading 0 must stand alone. For "01", i is 1 after the 0, and bad becomes 2, one past the
    // '1'.
    if (digit_at(i)) {
      bad = i + 1;
      return false;
    }
  } else {
    num.integer = digits_from(i);
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (!need_digit(i)) return false;
    num.fraction = digits_from(i);
    num.is_float = true;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    // The sign is optional; a '+' leaves exp_negative false.
    if (i < n && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
    if (!need_digit(i)) return false;
    std::int64_t exponent = 0;
    for (; digit_at(i); ++i) {
      // Saturated near 10^18: beyond a double's range only its sign and rough size matter,
      // and the adjustments made later for the digits (at most the text's length) still
      // cannot overflow it or change what it decides.
      if (exponent < kExponentSaturation) exponent = exponent * 10 + (t[i] - '0');
    }
    num.exponent = exp_negative ? -exponent : exponent;
    num.is_float = true;
  }
  num.end = i;
  return true;
}

// Integer digits alone: an unsigned integer up to 2^64 - 1 or a negative one down to
// -2^63. False for any other (-0 among them), which is a floating-point number.
bool integer_in_range(const NumberText& num, Number& out) {
  std::uint64_t magnitude = 0;
  for (char c : num.integer) {
    auto d = static_cast<std::uint64_t>(c - '0');
    // magnitude * 10 + d fits exactly when magnitude <= (max - d) / 10. For 18446744073709551616,
    // the last step has magnitude 1844674407370955161 and d 6, above the bound
    // 1844674407370955160, so 2^64 becomes a double.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  if (!num.negative) {
    out.cls = NumberClass::kUnsigned;
    out.u = magnitude;
    return true;
  }
  // -0 has magnitude 0 and is read as the double -0.0. Magnitude 2^63 is taken apart because it
  // cannot be negated as an int64 and is set to the minimum directly.
  if (magnitude == 0 || magnitude > kMinMagnitude) return false;
  out.cls = NumberClass::kNegative;
  out.i = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(magnitude);
  return true;
}

// The nearest double. False when the number is too large for one; one too small to tell
// from zero reads as zero.
bool float_in_range(const NumberText& num, Number& out) {
  // The fraction digits are joined to the integer digits, and the exponent drops by their count:
  // "12.5e3" gives digits "125" and exponent 3 - 1 = 2, so 125 * 10^2 = 12500.
  std::string digits(num.integer);
  digits += num.fraction;
  const double d = decimal_to_double(num.negative, digits,
                                     num.exponent - static_cast<std::int64_t>(num.fraction.size()));
  if (std::isinf(d)) return false;
  out.cls = NumberClass::kFloat;
  out.d = d;
  return true;
}

}  // namespace

Position position_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::string_view before = text.substr(0, offset);
  Position p;
  p.line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  std::size_t nl = before.rfind('\n');
  p.column = nl == std::string_view::npos ? offset : offset - nl - 1;
  return p;
}

void Tree::clear() {
  nodes_.clear();
  arena_.clear();
  // Resetting input_ leaves a cleared tree with no view of the old text.
  input_ = {};
}

bool Reader::fail(std::string_view message, std::size_t offset) {
  // Later calls leave the recorded message and offset as they are and only return false, so
  // callers can unwind by returning false.
  if (!failed_) {
    failed_ = true;
    error_message_.assign(message);
    error_offset_ = offset;
  }
  return false;
}

bool Reader::in_input(std::string_view s) const {
  // std::less_equal gives a total order over all pointers, which built-in <= does not promise for
  // pointers into different arrays, such as scratch_ against the input.
  std::less_equal<const char*> le;
  return le(text_.data(), s.data()) && le(s.data() + s.size(), text_.data() + text_.size());
}

bool Reader::read_string(std::string_view& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t n = text_.size();
  // pos_ stands on the opening quote, so the text starts one byte after it.
  const std::size_t start = pos_ + 1;
  std::size_t i = start;
  for (;;) {
    i = skip_plain(p, i, n);
    if (i == n) return fail(kEofString, n);
    switch (kByteClass[p[i]]) {
      case kQuote:
        // Without an escape, the text is a view straight into the input; nothing is copied.
        out = text_.substr(start, i - start);
        pos_ = i + 1;
        return true;
      case kBackslash:
        return string_slow(start, i, out);
      case kControl:
        return fail(kControlCharacter, i + 1);
      default: {
        std::size_t bad = 0;
        std::size_t len = utf8_sequence_length(text_, i, bad);
        // Length 0 with bad at or past the end means the text ended inside a multi-byte sequence,
        // so it is reported as an unfinished string, not as a bad code point.
        if (len == 0) return bad >= n ? fail(kEofString, n) : fail(kInvalidCodePoint, bad + 1);
        i += len;
      }
    }
  }
}

// The rest of a string once its first escape is found at i: the decoded text is built in
// the scratch space.
bool Reader::string_slow(std::size_t start, std::size_t i, std::string_view& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t n = text_.size();
  // scratch_ starts with the plain bytes before the first backslash. run marks the first input
  // byte not yet copied, and multi-byte UTF-8 is checked but copied later with its run.
  scratch_.assign(text_.data() + start, i - start);
  std::size_t run = i;
  for (;;) {
    i = skip_plain(p, i, n);
    if (i == n) return fail(kEofString, n);
    switch (kByteClass[p[i]]) {
      case kQuote:
        scratch_.append(text_.data() + run, i - run);
        // out views scratch_, which the next escaped string overwrites; value() copies such texts
        // into the tree's arena before reading on.
        out = scratch_;
        pos_ = i + 1;
        return true;
      case kBackslash:
        scratch_.append(text_.data() + run, i - run);
        if (!read_escape(i)) return false;
        run = i;
        break;
      case kControl:
        return fail(kControlCharacter, i + 1);
      default: {
        std::size_t bad = 0;
        std::size_t len = utf8_sequence_length(text_, i, bad);
        if (len == 0) return bad >= n ? fail(kEofString, n) : fail(kInvalidCodePoint, bad + 1);
        i += len;
      }
    }
  }
}

// Four hexadecimal digits from offset at.
bool Reader::read_hex4(std::size_t at, std::uint32_t& out) {
  out = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    if (k >= text_.size()) return fail(kEofString, text_.size());
    // "00e9" accumulates 0, 0, 14 and then 14 * 16 + 9 = 233 = 0xE9. A bad digit at k points at k
    // + 1, and running out of text is an unfinished string.
    int v = hex_value(static_cast<unsigned char>(text_[k]));
    if (v < 0) return fail(kInvalidEscape, k + 1);
    out = out * 16 + static_cast<std::uint32_t>(v);
  }
  return true;
}

// The escape whose backslash is at i: appends its text to the scratch space and moves i
// past it.
bool Reader::read_escape(std::size_t& i) {
  const std::size_t n = text_.size();
  // A backslash as the last byte leaves the string unfinished.
  if (i + 1 >= n) return fail(kEofString, n);
  char simple = 0;
  switch (text_[i + 1]) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default: return fail(kInvalidEscape, i + 2);
  }
  // simple stays 0 only for 'u', since no simple escape decodes to 0.
  if (simple != 0) {
    scratch_ += simple;
    i += 2;
    return true;
  }
  std::uint32_t cp = 0;
  if (!read_hex4(i + 2, cp)) return false;
  i += 6;
  // A trailing surrogate with no leading one before it fails, with the offset just past its
  // escape.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(kLoneSurrogate, i);
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A leading surrogate must be followed at once by the escape of a trailing one.
    if (i >= n) return fail(kEofString, n);
    if (text_[i] != '\\') return fail(kUnexpectedEndOfHexEscape, i + 1);
    if (i + 1 >= n) return fail(kEofString, n);
    if (text_[i + 1] != 'u') return fail(kUnexpectedEndOfHexEscape, i + 2);
    std::uint32_t low = 0;
    if (!read_hex4(i + 2, low)) return false;
    i += 6;
    if (low < 0xDC00 || low > 0xDFFF) return fail(kLoneSurrogate, i);
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(scratch_, cp);
  return true;
}

bool Reader::read_number(Number& out) {
  NumberText num;
  std::size_t bad = 0;
  if (!scan_number(text_, pos_, num, bad)) return fail(kInvalidNumber, bad);
  pos_ = num.end;
  // A number without fraction or exponent is first tried as an exact integer; -0 and integers
  // beyond both ranges fall through to a double.
  if (!num.is_float && integer_in_range(num, out)) return true;
  // Only overflow to infinity fails, pointing just past the number because pos_ has already moved
  // there.
  if (!float_in_range(num, out)) return fail(kNumberOutOfRange, pos_);
  return true;
}

bool Reader::read_literal(std::string_view word) {
  for (std::size_t k = 0; k < word.size(); ++k) {
    std::size_t at = pos_ + k;
    if (at >= text_.size()) return fail(kEofValue, text_.size());
    // "tru" at the end of the text is an EOF error, while "trux" fails at one past the 'x'.
    if (text_[at] != word[k]) return fail(kExpectedIdent, at + 1);
  }
  pos_ += word.size();
  return true;
}

bool Reader::enter() {
  // With kMaxDepth 127, the 128th nested opener fails. The depth only goes down again when
  // next_member or next_element consumes the matching closing bracket.
  if (depth_ >= kMaxDepth) return fail(kRecursionLimit, pos_ + 1);
  ++depth_;
  ++pos_;
  return true;
}

bool Reader::begin_object() { return enter(); }
bool Reader::begin_array() { return enter(); }

Reader::Step Reader::next_member(bool first, std::string_view& key) {
  int c = peek();
  if (c == '}') {
    ++pos_;
    // Consuming "}" ends this object's level, which enter() counted.
    --depth_;
    return Step::kEnd;
  }
  if (c == kEnd) {
    fail(kEofObject, text_.size());
    return Step::kError;
  }
  // After the first member a comma is required. A "}" right after it is a trailing comma, and the
  // end of the text there is an unfinished value.
  if (!first) {
    if (c != ',') {
      fail(kExpectedObjectEnd, pos_ + 1);
      return Step::kError;
    }
    ++pos_;
    c = peek();
    if (c == '}') {
      fail(kTrailingComma, pos_ + 1);
      return Step::kError;
    }
    if (c == kEnd) {
      fail(kEofValue, text_.size());
      return Step::kError;
    }
  }
  if (c != '"') {
    fail(kKeyMustBeString, pos_ + 1);
    return Step::kError;
  }
  if (!read_string(key)) return Step::kError;
  peek();
  return Step::kItem;
}

bool Reader::read_colon() {
  int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c == kEnd) return fail(kEofObject, text_.size());
  return fail(kExpectedColon, pos_ + 1);
}

Reader::Step Reader::next_element(bool first) {
  int c = peek();
  if (c == ']') {
    ++pos_;
    --depth_;
    return Step::kEnd;
  }
  if (c == kEnd) {
    fail(kEofList, text_.size());
    return Step::kError;
  }
  // The first element needs no comma. After a later comma, the end of the text is left to value(),
  // which reports it as EOF while parsing a value.
  if (first) return Step::kItem;
  if (c != ',') {
    fail(kExpectedListEnd, pos_ + 1);
    return Step::kError;
  }
  ++pos_;
  if (peek() == ']') {
    fail(kTrailingComma, pos_ + 1);
    return Step::kError;
  }
  return Step::kItem;
}

bool Reader::read_value(Tree& tree, std::string_view key) {
  // Nodes store offsets into text_, so the tree must resolve them against this same input.
  tree.input_ = text_;
  return value(&tree, key);
}

bool Reader::skip_value() { return value(nullptr, {}); }

// One value, appended to tree (with key as its member name) or, without a tree, only read.
bool Reader::value(Tree* tree, std::string_view key) {
  // The index is taken before emplace_back, so k is this value's own node.
  const std::size_t k = tree != nullptr ? tree->nodes_.size() : 0;
  Node* node = nullptr;
  if (tree != nullptr) {
    node = &tree->nodes_.emplace_back();
    node->key_size = key.size();
    // A key in the input is kept as an offset. One decoded in scratch_ is copied into the arena,
    // because the next string read reuses scratch_.
    if (in_input(key)) {
      node->key_begin = static_cast<std::size_t>(key.data() - text_.data());
    } else {
      node->key_in_arena = true;
      node->key_begin = tree->arena_.size();
      tree->arena_.append(key);
    }
  }
  int c = peek();
  switch (c) {
    case kEnd:
      return fail(kEofValue, text_.size());
    case '"': {
      std::string_view s;
      if (!read_string(s)) return false;
      // Without a tree, the string is only checked.
      if (node == nullptr) return true;
      node->type = Type::kString;
      node->text_size = s.size();
      if (in_input(s)) {
        node->text_begin = static_cast<std::size_t>(s.data() - text_.data());
      } else {
        node->text_in_arena = true;
        node->text_begin = tree->arena_.size();
        tree->arena_.append(s);
      }
      break;
    }
    case 't':
    case 'f':
      if (!read_literal(c == 't' ? "true" : "false")) return false;
      if (node == nullptr) return true;
      node->type = Type::kBool;
      node->boolean = c == 't';
      break;
    case 'n':
      if (!read_literal("null")) return false;
      if (node == nullptr) return true;
      // A null keeps the node's default type, kNull.
      break;
    case '[': {
      if (!begin_array()) return false;
      if (node != nullptr) node->type = Type::kArray;
      for (bool first = true;; first = false) {
        Step s = next_element(first);
        if (s == Step::kEnd) break;
        if (s == Step::kError || !value(tree, {})) return false;
      }
      break;
    }
    case '{': {
      if (!begin_object()) return false;
      if (node != nullptr) node->type = Type::kObject;
      std::string_view name;
      for (bool first = true;; first = false) {
        Step s = next_member(first, name);
        if (s == Step::kEnd) break;
        // The name may sit in the scratch space: value() stores it before reading on.
        if (s == Step::kError || !read_colon() || !value(tree, name)) return false;
      }
      break;
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail(kExpectedValue, pos_ + 1);
      Number num;
      if (!read_number(num)) return false;
      if (node == nullptr) return true;
      node->type = Type::kNumber;
      node->number = num;
    }
  }
  // Children may have moved the nodes: the index, not the pointer, is still good here.
  if (tree != nullptr) tree->nodes_[k].end = tree->nodes_.size();
  return true;
}

}  // namespace sorvik::platform::json

namespace sorvik::platform::json {
namespace {

Value node_to_value(const Tree& tree, std::size_t k) {
  const Node& n = tree[k];
  switch (n.type) {
    case Type::kNull: return Value::null();
    case Type::kBool: return Value::boolean(n.boolean);
    case Type::kNumber:
      switch (n.number.cls) {
        case NumberClass::kUnsigned: return Value::unsigned_int(n.number.u);
        case NumberClass::kNegative: return Value::negative_int(n.number.i);
        case NumberClass::kFloat: return Value::floating(n.number.d);
      }
      return Value::null();
    case Type::kString: return Value::string(std::string(tree.text(n)));
    case Type::kArray: {
      Array items;
      // Children are walked through end links. For [1,[2]], the nodes are 0 array, 1 number, 2
      // array and 3 number, with ends 4, 2, 4 and 4, so node 0 visits 1, then 2, then stops at 4.
      for (std::size_t c = k + 1; c < n.end; c = tree[c].end) items.push_back(node_to_value(tree, c));
      return Value::array(std::move(items));
    }
    case Type::kObject: {
      Object members;
      for (std::size_t c = k + 1; c < n.end; c = tree[c].end) {
        members.insert(std::string(tree.key(tree[c])), node_to_value(tree, c));
      }
      return Value::object(std::move(members));
    }
  }
  return Value::null();
}

}  // namespace

Expected<Value, std::string> parse_value(std::string_view text) {
  Reader reader(text);
  Tree tree;
  bool ok = reader.read_value(tree);
  // peek skips white space, so trailing white space is accepted; any other byte fails, pointing
  // one past it.
  if (ok && reader.peek() != Reader::kEnd) ok = reader.fail(kTrailingCharacters, reader.offset() + 1);
  if (!ok) {
    Position p = position_at(text, reader.error_offset());
    return unexpected(reader.error_message() + " at line " + std::to_string(p.line) + " column " +
                      std::to_string(p.column));
  }
  // The outermost value is always node 0, the first one read_value appended.
  return node_to_value(tree, 0);
}

}  // namespace sorvik::platform::json
