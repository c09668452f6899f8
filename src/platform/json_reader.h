// A strict RFC 8259 reader over bytes in memory. It reads one token at a time, so a caller
// can match an object's members as they come (and refuse one before its value is read),
// or hand a whole value of any kind over as a Tree. White space is only space, tab, line
// feed and carriage return; there are no comments, trailing commas, single quotes, NaN or
// Infinity; strings must be UTF-8; arrays and objects nest at most kMaxDepth deep.
//
// Errors are kept in the reader: the first failing call returns false (or Step::kError)
// and error() holds the text and the byte offset it points at. The offset becomes a line
// and a column only when someone asks, through position_at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/json_value.h"

namespace sorvik::platform::json {

// The reader's own error texts.
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";

// The deepest nesting accepted, the outermost value counting as level 1.
inline constexpr int kMaxDepth = 127;

// Line from 1; column in bytes from the start of the line, 0 at its start.
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};
// The position of byte offset in text.
Position position_at(std::string_view text, std::size_t offset);

// The three classes a number falls into as it is read.
enum class NumberClass : std::uint8_t { kUnsigned, kNegative, kFloat };

// kUnsigned: digits only, up to 18446744073709551615, in u. kNegative: "-" and digits from
// -1 down to -9223372036854775808, in i. kFloat: everything else (a fraction, an exponent,
// -0, integers beyond both ranges), in d.
struct Number {
  NumberClass cls = NumberClass::kUnsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
};

enum class Type : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

// One value of a Tree. The values of a tree are stored in document order (a container
// before its contents); end is the index just past this value's contents, so the next
// sibling of node k is node nodes[k].end and its first child, if any, is k + 1.
struct Node {
  Type type = Type::kNull;
  bool boolean = false;
  bool key_in_arena = false;
  bool text_in_arena = false;
  std::size_t end = 0;
  // The decoded member name when the value belongs to an object (or was given one).
  std::size_t key_begin = 0;
  std::size_t key_size = 0;
  // The decoded text of a string.
  std::size_t text_begin = 0;
  std::size_t text_size = 0;
  Number number;
};

// Values read in full. Texts without escapes point into the input, so the input must
// outlive the tree; decoded texts live in the tree's own arena.
class Tree {
 public:
  void clear();
  void reserve(std::size_t nodes) { nodes_.reserve(nodes); }
  std::size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  const Node& operator[](std::size_t k) const { return nodes_[k]; }
  std::string_view key(const Node& n) const { return view(n.key_in_arena, n.key_begin, n.key_size); }
  std::string_view text(const Node& n) const {
    return view(n.text_in_arena, n.text_begin, n.text_size);
  }

 private:
  friend class Reader;
  std::string_view view(bool in_arena, std::size_t begin, std::size_t size) const {
    return in_arena ? std::string_view(arena_).substr(begin, size) : input_.substr(begin, size);
  }

  std::vector<Node> nodes_;
  std::string arena_;
  std::string_view input_;
};

class Reader {
 public:
  static constexpr int kEnd = -1;
  enum class Step : std::uint8_t { kItem, kEnd, kError };

  explicit Reader(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  // The byte offset of the next byte to read.
  std::size_t offset() const { return pos_; }

  // Skips white space and returns the next byte (0 to 255), or kEnd at the end of the text.
  int peek() {
    while (pos_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return c;
      ++pos_;
    }
    return kEnd;
  }
  // Consumes the byte that peek() returned.
  void advance() { ++pos_; }

  // Each reader of a token starts at the byte that peek() returned.
  // A string: out is its decoded text, a view into the input when it has no escapes and
  // otherwise into the reader's scratch space, valid until the next string is read.
  bool read_string(std::string_view& out);
  // A number ('-' or a digit next).
  bool read_number(Number& out);
  // Reads a whole value of any kind and appends it to tree; key, if not empty, is stored
  // as the value's member name.
  bool read_value(Tree& tree, std::string_view key = {});
  // Reads a whole value of any kind, with the same errors as read_value, and keeps nothing
  // of it: skipping needs no memory but the scratch space of its longest escaped string.
  bool skip_value();

  // Objects: begin_object consumes "{". next_member, called with first set right after it,
  // then after each member's value, reads up to and including the next member's name and
  // the white space behind it (kItem, with key as read_string gives it), or consumes the
  // closing "}" (kEnd). read_colon consumes the ":" that must follow a name.
  bool begin_object();
  Step next_member(bool first, std::string_view& key);
  bool read_colon();
  // Arrays: begin_array consumes "["; next_element returns kItem when a value follows
  // (after consuming the comma before it), or consumes the closing "]" (kEnd).
  bool begin_array();
  Step next_element(bool first);

  // Records an error at offset (the first one wins) and returns false.
  bool fail(std::string_view message, std::size_t offset);
  bool failed() const { return failed_; }
  const std::string& error_message() const { return error_message_; }
  std::size_t error_offset() const { return error_offset_; }

  // True when s is a view into the input (and not into the scratch space).
  bool in_input(std::string_view s) const;

 private:
  bool value(Tree* tree, std::string_view key);
  bool read_literal(std::string_view word);
  bool enter();
  bool read_hex4(std::size_t at, std::uint32_t& out);
  bool read_escape(std::size_t& i);
  bool string_slow(std::size_t start, std::size_t i, std::string_view& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string scratch_;
  bool failed_ = false;
  std::string error_message_;
  std::size_t error_offset_ = 0;
};

// Reads text, which must be one JSON value and nothing else, into the value tree (a
// repeated member name keeps its last value). On failure, the error message with its
// position.
Expected<Value, std::string> parse_value(std::string_view text);

}  // namespace sorvik::platform::json
