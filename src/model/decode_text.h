// The texts shared by the decoders of the stored files: the message templates, the
// description of a value of the wrong kind, and the checks of integer fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/json_reader.h"
#include "platform/text.h"

namespace sorvik::model {

// A stored file that does not decode: its path, then the decoder's text.
inline constexpr std::string_view kInvalidStorage = "invalid storage {}: {}";
inline constexpr std::string_view kInvalidType = "invalid type: {}, expected {}";
inline constexpr std::string_view kInvalidValue = "invalid value: {}, expected {}";
inline constexpr std::string_view kUnknownField = "unknown field `{}`, expected {}";
inline constexpr std::string_view kUnknownVariant = "unknown variant `{}`, expected {}";
inline constexpr std::string_view kDuplicateField = "duplicate field `{}`";
inline constexpr std::string_view kMissingField = "missing field `{}`";
inline constexpr std::string_view kExpectedU32 = "u32";
inline constexpr std::string_view kExpectedU64 = "u64";
inline constexpr std::string_view kExpectedString = "a string";

using platform::fill_template;

// The fields of one struct, named in declaration order, and which of them a decoder has met:
// the one home of the rules that match object members to fields.
template <std::size_t N>
class FieldSet {
 public:
  // list is the "expected" part of the unknown-field error.
  FieldSet(const std::array<std::string_view, N>& names, std::string_view list)
      : names_(names), list_(list) {}

  // The index of the field called name, which now counts as met; or "unknown field" when no
  // field has that name, "duplicate field" when it was met before.
  platform::Expected<std::size_t, std::string> meet(std::string_view name) {
    std::size_t f = 0;
    while (f < N && names_[f] != name) ++f;
    if (f == N) return platform::unexpected(fill_template(kUnknownField, {name, list_}));
    if (met_[f]) return platform::unexpected(fill_template(kDuplicateField, {name}));
    met_[f] = true;
    return f;
  }

  // "missing field" naming the first field in declaration order not met, or nothing.
  std::optional<std::string> missing() const {
    for (std::size_t f = 0; f < N; ++f) {
      if (!met_[f]) return fill_template(kMissingField, {names_[f]});
    }
    return std::nullopt;
  }

 private:
  const std::array<std::string_view, N>& names_;
  std::string_view list_;
  std::array<bool, N> met_{};
};

// How a value of the wrong kind is named in "invalid type" and "invalid value": "null",
// "boolean `true`", "integer `-1`", "floating point `1.0`", "string \"text\"", "sequence",
// "map".
std::string describe_value(const platform::json::Tree& tree, std::size_t node);
std::string describe_number(const platform::json::Number& number);

// The error for a number given to an unsigned integer field whose largest value is max,
// or nothing when the number fits.
std::optional<std::string> unsigned_field_error(const platform::json::Number& number,
                                                std::uint64_t max, std::string_view expected);

// At a value that is not of the kind the caller wants: records in r the "invalid type"
// error naming the value and expected (at the opening bracket of an array or object, which
// is not read; just after any other value, which is read first), or the syntax error met
// while reading it. Always returns false.
bool refuse_value(platform::json::Reader& r, std::string_view expected);

}  // namespace sorvik::model
