#pragma once

// How each argument type of a command is read from its JSON value. A
// subsystem whose command takes a record of its own adds the record's
// decoder beside that command.

#include <optional>
#include <string>

#include "base/json_decode.hpp"

namespace deziv {

template <typename T>
struct ArgDecoder;

template <>
struct ArgDecoder<bool> {
  static Result<bool> decode(const Json& value) { return decode_bool(value); }
};

template <>
struct ArgDecoder<std::string> {
  static Result<std::string> decode(const Json& value) { return decode_string(value); }
};

template <>
struct ArgDecoder<std::optional<std::string>> {
  static Result<std::optional<std::string>> decode(const Json& value) {
    return decode_optional_string(value);
  }
};

}  // namespace deziv
