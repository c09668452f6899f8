// The in-memory JSON value tree. Objects keep their members ordered by the bytes of
// their keys (a key that is a prefix of another first) with at most one member per key,
// so printing an object always lists its keys sorted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvik::platform::json {

class Value;
struct Member;

// An object: members sorted by key bytes, unique keys.
class Object {
 public:
  // Inserts or replaces the member under key. Appending keys in ascending order is O(1).
  void insert(std::string key, Value value);
  // The member's value, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  std::size_t size() const;
  bool empty() const;
  void reserve(std::size_t n);
  const Member* begin() const;
  const Member* end() const;

 private:
  std::vector<Member> members_;
};

using Array = std::vector<Value>;

class Value {
 public:
  // Unsigned, Negative and Float are the reader's three number classes; the tool itself
  // only builds unsigned numbers.
  enum class Kind : std::uint8_t {
    kNull, kBool, kUnsigned, kNegative, kFloat, kString, kArray, kObject,
    kRaw,  // a value already written as compact JSON text; printed as it is
  };

  Value() noexcept {}  // null
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  static Value null();
  static Value boolean(bool b);
  static Value unsigned_int(std::uint64_t u);
  static Value negative_int(std::int64_t i);
  static Value floating(double d);
  static Value string(std::string s);
  static Value array(Array a);
  static Value object(Object o);
  // A value given as its compact JSON text, which the caller guarantees to be exactly what
  // write_compact would print for it. Large results use it to skip building a tree.
  static Value raw(std::string compact_json);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_bool() const { return kind_ == Kind::kBool; }
  bool is_unsigned() const { return kind_ == Kind::kUnsigned; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }
  bool is_raw() const { return kind_ == Kind::kRaw; }

  // Accessors for the matching kind; calling one on another kind is a broken invariant.
  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_negative() const;
  double as_float() const;
  const std::string& as_string() const;
  const std::string& as_raw() const;
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // The member under key when this is an object that has it; nullptr otherwise
  // (also for a raw value: parse it first to look inside).
  const Value* get(std::string_view key) const;

 private:
  void destroy() noexcept;
  void take(Value&& other) noexcept;
  void copy_from(const Value& other);

  // One of these is live, chosen by kind_: a listing holds many values, so they stay small.
  union Storage {
    Storage() noexcept {}
    ~Storage() {}
    bool b;
    std::uint64_t u;
    std::int64_t i;
    double d;
    std::string s;
    Array a;
    Object o;
  } st_;
  Kind kind_ = Kind::kNull;
};

struct Member {
  std::string key;
  Value value;
};

inline Value Value::null() { return Value(); }
inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }
inline const Member* Object::begin() const { return members_.data(); }
inline const Member* Object::end() const { return members_.data() + members_.size(); }

// Appends the compact JSON text of v: no white space between tokens, object members in
// key byte order, strings escaped by append_json_string.
void write_compact(std::string& out, const Value& v);
std::string to_compact(const Value& v);

// About the length of the compact text of v (exact for raw values and texts without
// escapes), so that a printer can reserve its output once.
std::size_t compact_size_hint(const Value& v);

// Appends s as a JSON string: '"' and '\' escaped with a backslash, 0x08 0x0C 0x0A 0x0D 0x09
// as \b \f \n \r \t, other bytes below 0x20 as \u00xx (lower-case hex), all else raw.
void append_json_string(std::string& out, std::string_view s);

// Appends the decimal digits of u.
void append_unsigned(std::string& out, std::uint64_t u);

}  // namespace sorvik::platform::json
