/*
 * Implements the JSON value tree and prints it as compact text. Value is a tagged union in which
 * kind_ names the one live member of st_. Every constructor, assignment and the destructor go
 * through destroy, take and copy_from, which build or end that member with placement new and
 * explicit destructor calls. Object keeps its members in a vector sorted by key bytes, so insert
 * and find share one binary search. write_compact walks the tree recursively, calling
 * append_json_string for strings and keys, and compact_size_hint walks it the same way to estimate
 * the output length.
 */
#include "platform/json_value.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace sorvik::platform::json {
namespace {

// Byte order: std::string compares through char_traits<char>, which compares as unsigned char.
bool key_less(const Member& m, std::string_view key) { return std::string_view(m.key) < key; }

}  // namespace

// Keys that arrive in ascending order take the first branch and are appended with no search. Other
// keys go through lower_bound. Example: with members "a" and "c", key "b" lands before "c", while
// key "c" again finds "c" and only replaces its value, so keys stay unique.
void Object::insert(std::string key, Value value) {
  if (members_.empty() || std::string_view(members_.back().key) < std::string_view(key)) {
    members_.push_back(Member{std::move(key), std::move(value)});
    return;
  }
  auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(key), key_less);
  if (it != members_.end() && it->key == key) {
    it->value = std::move(value);
    return;
  }
  members_.insert(it, Member{std::move(key), std::move(value)});
}

// lower_bound stops at the first key not below key, and only an exact match there counts: "ab"
// looked up among "a" and "abc" stops at "abc" and gives nullptr.
const Value* Object::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it == members_.end() || it->key != key) return nullptr;
  return &it->value;
}

// The object is non-const in this overload, so dropping const from the shared lookup's result lets
// callers write through it.
Value* Object::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

Value::Value(const Value& other) { copy_from(other); }
Value::Value(Value&& other) noexcept { take(std::move(other)); }
Value& Value::operator=(const Value& other) {
  // The copy is made before destroy for two reasons. A copy that throws leaves this value
  // unchanged, and a source nested inside this value, such as an element of its own array, is
  // still alive when it is copied.
  if (this != &other) {
    Value copy(other);
    destroy();
    take(std::move(copy));
  }
  return *this;
}
Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    destroy();
    take(std::move(other));
  }
  return *this;
}
Value::~Value() { destroy(); }

// Ends whichever member kind_ says is live; scalar kinds have nothing to end. Setting kind_ back
// to kNull stops a later destroy or the destructor from ending the member twice.
void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::kString:
    case Kind::kRaw: st_.s.~basic_string(); break;
    case Kind::kArray: st_.a.~vector(); break;
    case Kind::kObject: st_.o.~Object(); break;
    default: break;
  }
  kind_ = Kind::kNull;
}

// Constructs over st_ without ending anything, so this value must hold no live member. The source
// is null afterwards.
void Value::take(Value&& other) noexcept {
  kind_ = other.kind_;
  switch (kind_) {
    case Kind::kString:
    case Kind::kRaw: new (&st_.s) std::string(std::move(other.st_.s)); break;
    case Kind::kArray: new (&st_.a) Array(std::move(other.st_.a)); break;
    case Kind::kObject: new (&st_.o) Object(std::move(other.st_.o)); break;
    case Kind::kBool: st_.b = other.st_.b; break;
    case Kind::kUnsigned: st_.u = other.st_.u; break;
    case Kind::kNegative: st_.i = other.st_.i; break;
    case Kind::kFloat: st_.d = other.st_.d; break;
    case Kind::kNull: break;
  }
  other.destroy();
}

// kind_ is set only after the member is built. If copying a string, array or object throws, this
// value still reads as null and its destructor ends nothing.
void Value::copy_from(const Value& other) {
  switch (other.kind_) {
    case Kind::kString:
    case Kind::kRaw: new (&st_.s) std::string(other.st_.s); break;
    case Kind::kArray: new (&st_.a) Array(other.st_.a); break;
    case Kind::kObject: new (&st_.o) Object(other.st_.o); break;
    case Kind::kBool: st_.b = other.st_.b; break;
    case Kind::kUnsigned: st_.u = other.st_.u; break;
    case Kind::kNegative: st_.i = other.st_.i; break;
    case Kind::kFloat: st_.d = other.st_.d; break;
    case Kind::kNull: break;
  }
  kind_ = other.kind_;
}

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::kBool;
  v.st_.b = b;
  return v;
}
Value Value::unsigned_int(std::uint64_t u) {
  Value v;
  v.kind_ = Kind::kUnsigned;
  v.st_.u = u;
  return v;
}
Value Value::negative_int(std::int64_t i) {
  Value v;
  v.kind_ = Kind::kNegative;
  v.st_.i = i;
  return v;
}
Value Value::floating(double d) {
  Value v;
  v.kind_ = Kind::kFloat;
  v.st_.d = d;
  return v;
}
Value Value::string(std::string s) {
  Value v;
  new (&v.st_.s) std::string(std::move(s));
  v.kind_ = Kind::kString;
  return v;
}
Value Value::raw(std::string compact_json) {
  Value v;
  new (&v.st_.s) std::string(std::move(compact_json));
  v.kind_ = Kind::kRaw;
  return v;
}
Value Value::array(Array a) {
  Value v;
  new (&v.st_.a) Array(std::move(a));
  v.kind_ = Kind::kArray;
  return v;
}
Value Value::object(Object o) {
  Value v;
  new (&v.st_.o) Object(std::move(o));
  v.kind_ = Kind::kObject;
  return v;
}

namespace {
// Asking for a kind the value does not hold ends the process rather than reading the wrong union
// member.
[[noreturn]] void wrong_kind() { std::abort(); }
}  // namespace

bool Value::as_bool() const {
  if (kind_ != Kind::kBool) wrong_kind();
  return st_.b;
}
std::uint64_t Value::as_unsigned() const {
  if (kind_ != Kind::kUnsigned) wrong_kind();
  return st_.u;
}
std::int64_t Value::as_negative() const {
  if (kind_ != Kind::kNegative) wrong_kind();
  return st_.i;
}
double Value::as_float() const {
  if (kind_ != Kind::kFloat) wrong_kind();
  return st_.d;
}
const std::string& Value::as_string() const {
  if (kind_ != Kind::kString) wrong_kind();
  return st_.s;
}
const std::string& Value::as_raw() const {
  if (kind_ != Kind::kRaw) wrong_kind();
  return st_.s;
}
const Array& Value::as_array() const {
  if (kind_ != Kind::kArray) wrong_kind();
  return st_.a;
}
Array& Value::as_array() {
  if (kind_ != Kind::kArray) wrong_kind();
  return st_.a;
}
const Object& Value::as_object() const {
  if (kind_ != Kind::kObject) wrong_kind();
  return st_.o;
}
Object& Value::as_object() {
  if (kind_ != Kind::kObject) wrong_kind();
  return st_.o;
}

// A raw value keeps its object as text, so it also gives nullptr here.
const Value* Value::get(std::string_view key) const {
  if (kind_ != Kind::kObject) return nullptr;
  return st_.o.find(key);
}

// Twenty bytes fit the longest 64-bit value. Digits are written backwards from the buffer's end: u
// = 305 stores '5', '0', '3' and leaves p at "305". The do loop still writes "0" for zero.
void append_unsigned(std::string& out, std::uint64_t u) {
  char buf[20];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// True when one of the eight bytes of w is below 0x20, a double quote or a backslash.
inline bool has_special_byte(std::uint64_t w) {
  // Each XOR turns bytes equal to the target into zero, so all three tests reduce to a low-byte
  // check. Subtracting from every byte borrows into the high bit of small bytes, and the mask with
  // ~x ignores bytes whose high bit was already set, so bytes from 0x80 up never trigger. A hit
  // only sends the loop to its per-byte test.
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  return ((((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) |
           ((backslash - kOnes) & ~backslash)) &
          kHighBits) != 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  std::size_t i = 0;
  while (i < n) {
    // Plain text is passed over eight bytes at a time.
    if (i + 8 <= n) {
      // memcpy loads the eight bytes without needing p + i to be aligned.
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (!has_special_byte(w)) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    // The pending plain bytes go out in one append before the escape, and run moves past the
    // escaped byte. Example: "a\tb" appends "a", then "\t", and the final append adds "b".
    out.append(p + run, i - run);
    run = ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0D: out += "\\r"; break;
      case 0x09: out += "\\t"; break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
  }
  out.append(p + run, n - run);
  out += '"';
}

void write_compact(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull: out += "null"; break;
    case Value::Kind::kBool: out += v.as_bool() ? "true" : "false"; break;
    case Value::Kind::kUnsigned: append_unsigned(out, v.as_unsigned()); break;
    case Value::Kind::kNegative: out += std::to_string(v.as_negative()); break;
    case Value::Kind::kFloat: {
      char buf[32];
      // Seventeen significant digits let the text read back as the same double, and 32 bytes hold
      // the longest such text.
      int n = std::snprintf(buf, sizeof buf, "%.17g", v.as_float());
      out.append(buf, static_cast<std::size_t>(n));
      break;
    }
    case Value::Kind::kString: append_json_string(out, v.as_string()); break;
    case Value::Kind::kRaw: out += v.as_raw(); break;
    case Value::Kind::kArray: {
      out += '[';
      bool first = true;
      for (const Value& e : v.as_array()) {
        if (!first) out += ',';
        first = false;
        write_compact(out, e);
      }
      out += ']';
      break;
    }
    case Value::Kind::kObject: {
      out += '{';
      bool first = true;
      // Members come out in stored key order, so printed keys are sorted.
      for (const Member& m : v.as_object()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, m.key);
        out += ':';
        write_compact(out, m.value);
      }
      out += '}';
      break;
    }
  }
}

// Each element counts one comma, so a non-empty array or object overestimates by one. 20 covers
// the longest unsigned or negative value and 5 covers "false". An object member adds 4 to its key
// for the two quotes, the colon and the comma. Escapes are not counted.
std::size_t compact_size_hint(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull: return 4;
    case Value::Kind::kBool: return 5;
    case Value::Kind::kUnsigned:
    case Value::Kind::kNegative: return 20;
    case Value::Kind::kFloat: return 24;
    case Value::Kind::kString: return v.as_string().size() + 2;
    case Value::Kind::kRaw: return v.as_raw().size();
    case Value::Kind::kArray: {
      std::size_t n = 2;
      for (const Value& e : v.as_array()) n += compact_size_hint(e) + 1;
      return n;
    }
    case Value::Kind::kObject: {
      std::size_t n = 2;
      for (const Member& m : v.as_object()) n += m.key.size() + 4 + compact_size_hint(m.value);
      return n;
    }
  }
  return 0;
}

std::string to_compact(const Value& v) {
  std::string out;
  write_compact(out, v);
  return out;
}

}  // namespace sorvik::platform::json
