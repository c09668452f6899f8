// The texts shared by the decoders of the stored files: the message templates, the
// description of a value of the wrong kind, and the checks of integer fields.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "platform/json_reader.h"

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
