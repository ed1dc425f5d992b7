/*
 * Turns JSON values into C++ types and words the failures. Each decoder checks the stored type
 * first and hands a mismatch to invalid_type, which names the value through describe_unexpected,
 * so the messages share one form. parse_arguments stands before them: it parses the text and
 * watches the parser's events to record repeated keys, which can no longer be seen in the finished
 * value.
 */
#include "base/json_decode.hpp"

#include <limits>
#include <set>
#include <vector>

namespace deziv {

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // dump() adds the quotes and escapes, so the text x is shown as "x".
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Error invalid_type(const Json& value, std::string_view expected) {
  return fail("invalid type: " + describe_unexpected(value) + ", expected " +
              std::string(expected));
}

Result<bool> decode_bool(const Json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<std::string> decode_string(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

// Null succeeds with an empty optional, so a caller can tell it from an empty string.
Result<std::optional<std::string>> decode_optional_string(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return invalid_type(value, "a string or null");
  return std::optional<std::string>(value.get<std::string>());
}

Result<std::uint32_t> decode_u32(const Json& value) {
  // The parser stores integers without a minus sign as unsigned; the signed branch below takes
  // negative numbers and values built from signed integers. 4294967295 passes, 4294967296 is out
  // of range, and 1.0 is a float and so an invalid type.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<std::uint32_t>::max()) {
      return fail("invalid value: integer `" + value.dump() + "`, expected u32");
    }
    return static_cast<std::uint32_t>(number);
  }
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) {
      return fail("invalid value: integer `" + value.dump() + "`, expected u32");
    }
    return static_cast<std::uint32_t>(number);
  }
  return invalid_type(value, "u32");
}

// Integers are accepted too; the value is read as a double and then narrowed, which may round it.
Result<float> decode_f32(const Json& value) {
  if (!value.is_number()) return invalid_type(value, "f32");
  return static_cast<float>(value.get<double>());
}

Result<std::size_t> decode_variant_index(const Json& value, const std::string_view* names,
                                         std::size_t count) {
  // Built before any check because both failures below quote it: the names a and b give "one of
  // `a`, `b`".
  std::string expected = "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) expected += ", ";
    expected += "`" + std::string(names[i]) + "`";
  }
  if (!value.is_string()) return invalid_type(value, expected);
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < count; ++i) {
    if (text == names[i]) return i;
  }
  return fail("unknown variant `" + text + "`, expected " + expected);
}

Result<ParsedArguments> parse_arguments(std::string_view text) {
  ParsedArguments parsed;
  // One set of seen keys per open object; arrays push an unused set so the
  // stack mirrors the nesting.
  std::vector<std::set<std::string>> open;
  std::string current_top_key;

  auto callback = [&](int depth, Json::parse_event_t event, Json& item) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        open.emplace_back();
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case Json::parse_event_t::key: {
        const auto& key = item.get_ref<const std::string&>();
        // Depth 1 means a key of the outermost object. It stays current while its value is parsed,
        // so a repeat found deeper is filed under it.
        if (depth == 1) current_top_key = key;
        // insert() reports false for a key already seen in this object. In {"a":{"x":1,"x":2}} the
        // second x files x under a; in {"a":1,"a":2} a is filed under itself. try_emplace keeps
        // the first repeat found for each top-level key.
        if (!open.empty() && !open.back().insert(key).second && depth >= 1) {
          parsed.duplicate_keys.try_emplace(current_top_key, key);
        }
        break;
      }
      default:
        break;
    }
    // True keeps the item; false would make the parser drop it from the result.
    return true;
  };

  try {
    parsed.value = Json::parse(text.begin(), text.end(), callback);
  } catch (const Json::exception& error) {
    return fail(std::string("invalid JSON: ") + error.what());
  }
  return parsed;
}

}  // namespace deziv
