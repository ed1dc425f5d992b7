/*
 * Decodes UTF-8 in two ways: utf8_character_at and the loop built on it trust the lead byte and do
 * not validate, while check_utf8 tests every sequence. Text of unknown origin therefore goes
 * through check_utf8 first.
 */
#include "base/utf8.hpp"

namespace deziv {

Utf8Character utf8_character_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + length > text.size()) length = text.size() - at;
  // The shift leaves just the payload bits of the lead byte. For C3 A9 the length is 2, the mask
  // 0x1F and the start value 3; the loop then makes (3 << 6) | 0x29 = 0xE9.
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return {code, length};
}

std::u32string utf8_code_points(std::string_view text) {
  std::u32string codes;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character c = utf8_character_at(text, at);
    codes += c.code;
    at += c.length;
  }
  return codes;
}

Result<void> check_utf8(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      ++at;
      // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so none of
      // them may lead.
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07, least = 0x10000;
    } else {
      return fail("invalid UTF-8 at byte " + std::to_string(at));
    }
    if (at + length > text.size()) return fail("incomplete UTF-8 at byte " + std::to_string(at));
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return fail("invalid UTF-8 at byte " + std::to_string(at));
      code = (code << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, surrogates and codes past the Unicode range. E0 80 AF decodes to
    // 0x2F, below the 0x800 that three bytes must reach.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return fail("invalid UTF-8 at byte " + std::to_string(at));
    }
    at += length;
  }
  return {};
}

}  // namespace deziv
