/*
 * Small helpers for reading raw header lines, working on views into the caller's text without
 * copying it.
 */
#include "net/http_header.hpp"

#include <charconv>

namespace deziv {

std::string_view trim_header_text(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Only `line` is lowered, so `prefix` must be given in lower case or its capitals never match.
bool header_starts_with(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::uint64_t parse_content_length(std::string_view value) {
  value = trim_header_text(value);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return 0;
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The whole text must be digits that fit 64 bits: "+42" gives 42, while "42x", "-1" and an
  // overflowing number give 0.
  if (error != std::errc() || end != value.data() + value.size()) return 0;
  return number;
}

}  // namespace deziv
