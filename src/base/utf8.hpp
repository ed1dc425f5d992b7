#pragma once

// Checking UTF-8 text and walking it one character at a time.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace deziv {

// One character of UTF-8 starting at byte `at`: its code point and its
// length in bytes. Meant for text already checked to be valid UTF-8; a
// character cut off at the end of the text takes the bytes that are left.
struct Utf8Character {
  char32_t code;
  std::size_t length;
};
Utf8Character utf8_character_at(std::string_view text, std::size_t at);

// The code points of valid UTF-8 text.
std::u32string utf8_code_points(std::string_view text);

// Whether the bytes are well-formed UTF-8; the error says where they are not.
Result<void> check_utf8(const std::string& text);

}  // namespace deziv
