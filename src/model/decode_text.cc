/*
 * Names JSON values of the wrong kind for decoder error messages and checks numbers given to
 * unsigned fields. describe_value dispatches on the node type and passes numbers to
 * describe_number. unsigned_field_error and refuse_value wrap these descriptions in the
 * invalid-type or invalid-value templates through fill_template.
 */
#include "model/decode_text.h"

#include <limits>

#include "platform/float_text.h"
#include "platform/json_value.h"

namespace sorvik::model {

using platform::json::Node;
using platform::json::Number;
using platform::json::NumberClass;
using platform::json::Type;

std::string describe_number(const Number& number) {
  std::string out;
  switch (number.cls) {
    case NumberClass::kUnsigned:
      out = "integer `";
      platform::json::append_unsigned(out, number.u);
      break;
    case NumberClass::kNegative:
      out = "integer `" + std::to_string(number.i);
      break;
    case NumberClass::kFloat: {
      out = "floating point `";
      const std::size_t start = out.size();
      platform::append_double(out, number.d);
      // digits views only the number's own text, so the letters of the label before it cannot
      // match the search below.
      std::string_view digits = std::string_view(out).substr(start);
      // The shortest form of an integral value has no point: 1.0 is shown as 1.0, not 1.
      if (digits.find_first_of(".eEn") == std::string_view::npos) out += ".0";
      break;
    }
  }
  out += '`';
  return out;
}

std::string describe_value(const platform::json::Tree& tree, std::size_t node) {
  const Node& n = tree[node];
  switch (n.type) {
    case Type::kNull:
      return "null";
    case Type::kBool:
      return n.boolean ? "boolean `true`" : "boolean `false`";
    case Type::kNumber:
      return describe_number(n.number);
    case Type::kString: {
      std::string out = "string \"";
      // Only quotes, backslashes, tab, CR, LF and NUL are escaped; every other byte, including
      // other control characters, is copied as it is.
      for (char c : tree.text(n)) {
        switch (c) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\t': out += "\\t"; break;
          case '\r': out += "\\r"; break;
          case '\n': out += "\\n"; break;
          case '\0': out += "\\0"; break;
          default: out += c;
        }
      }
      out += '"';
      return out;
    }
    case Type::kArray:
      return "sequence";
    case Type::kObject:
      return "map";
  }
  // Reached only for a type value outside the listed enumerators, giving the empty string.
  return {};
}

std::optional<std::string> unsigned_field_error(const Number& number, std::uint64_t max,
                                                std::string_view expected) {
  // With max 4294967295 and u 4294967296 the result is "invalid value: integer `4294967296`,
  // expected u32". A negative integer is always an invalid value, while a float of any value is an
  // invalid type.
  switch (number.cls) {
    case NumberClass::kUnsigned:
      if (number.u <= max) return std::nullopt;
      return fill_template(kInvalidValue, {describe_number(number), expected});
    case NumberClass::kNegative:
      return fill_template(kInvalidValue, {describe_number(number), expected});
    case NumberClass::kFloat:
      break;
  }
  return fill_template(kInvalidType, {describe_number(number), expected});
}

bool refuse_value(platform::json::Reader& r, std::string_view expected) {
  int c = r.peek();
  // Arrays and objects are refused at their opening bracket without being read, so the recorded
  // offset is that of the bracket.
  if (c == '[') return r.fail(fill_template(kInvalidType, {"sequence", expected}), r.offset());
  if (c == '{') return r.fail(fill_template(kInvalidType, {"map", expected}), r.offset());
  platform::json::Tree value;
  // Any other value is read whole first; a syntax error met there stays recorded in r and false is
  // returned.
  if (!r.read_value(value)) return false;
  // The offset is now just past the value, and node 0 of the freshly read tree is described.
  return r.fail(fill_template(kInvalidType, {describe_value(value, 0), expected}), r.offset());
}

}  // namespace sorvik::model
