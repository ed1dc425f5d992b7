#include "audio/transcript_cleanup.hpp"

#include <cstdint>

#include "base/utf8.hpp"

namespace deziv {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// C0 and C1 controls and DEL.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Drops the control characters for which `keep` says no.
template <typename Keep>
std::string drop_controls(std::string_view text, Keep keep) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    Utf8Character c = utf8_character_at(text, at);
    if (!is_control(c.code) || keep(c.code)) kept.append(text.substr(at, c.length));
    at += c.length;
  }
  return kept;
}

// Splits at whitespace, drops the empty pieces and joins them with one space.
std::string collapse_white_space(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  bool pending_space = false;
  for (std::size_t at = 0; at < text.size();) {
    Utf8Character c = utf8_character_at(text, at);
    if (is_white_space(c.code)) {
      pending_space = !result.empty();
    } else {
      if (pending_space) result += ' ';
      pending_space = false;
      result.append(text.substr(at, c.length));
    }
    at += c.length;
  }
  return result;
}

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last non-whitespace character
  bool seen = false;
  for (std::size_t at = 0; at < text.size();) {
    Utf8Character c = utf8_character_at(text, at);
    if (!is_white_space(c.code)) {
      if (!seen) begin = at;
      seen = true;
      end = at + c.length;
    }
    at += c.length;
  }
  return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string drop_bracketed(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t depth = 0;
  for (char c : text) {
    // Brackets are ASCII, and no byte of a multi-byte character can be one.
    if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (depth > 0) --depth;
    } else if (depth == 0) {
      kept += c;
    }
  }
  return kept;
}

}  // namespace

std::string clean_transcript(std::string_view text, bool cleanup) {
  if (!cleanup) {
    return trim_white_space(
        drop_controls(text, [](char32_t c) { return c == U'\n' || c == U'\t'; }));
  }
  // Controls that are white space separate words like a space does.
  return collapse_white_space(drop_bracketed(drop_controls(text, is_white_space)));
}

}  // namespace deziv
