#pragma once

// Typed reading of JSON values with the decoder's error texts, worded like
// "invalid type: integer `1`, expected a boolean".

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace deziv {

// How an unexpected value is named in an error: "integer `1`", "string \"x\"",
// "null", "sequence", "map".
std::string describe_unexpected(const Json& value);
Error invalid_type(const Json& value, std::string_view expected);

Result<bool> decode_bool(const Json& value);
Result<std::string> decode_string(const Json& value);
Result<std::optional<std::string>> decode_optional_string(const Json& value);
Result<std::uint32_t> decode_u32(const Json& value);
Result<float> decode_f32(const Json& value);

// Index of the value's text in `names`; any other value fails with
// "unknown variant `x`, expected one of `a`, `b`".
Result<std::size_t> decode_variant_index(const Json& value, const std::string_view* names,
                                         std::size_t count);

template <typename Enum, std::size_t N>
Result<Enum> decode_enum(const Json& value, const std::array<std::string_view, N>& names) {
  auto index = decode_variant_index(value, names.data(), N);
  if (!index) return Error{index.error()};
  return static_cast<Enum>(index.value());
}

// A JSON text parsed for command arguments. JSON itself allows a key twice in
// one object, but the settings decoder must refuse that, and the parsed value
// keeps only one of them; so the parse remembers, for each top-level key, the
// first key found twice anywhere inside its value (or the top-level key itself
// when it is the one given twice).
struct ParsedArguments {
  Json value;
  std::map<std::string, std::string, std::less<>> duplicate_keys;
};

// Fails with the parser's description when the text is not JSON.
Result<ParsedArguments> parse_arguments(std::string_view text);

}  // namespace deziv
