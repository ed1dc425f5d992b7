#pragma once

// Reading the header lines of a response as curl hands them over, one at a
// time with their line ends.

#include <cstdint>
#include <string_view>

namespace deziv {

// The text without the blanks and line ends around it.
std::string_view trim_header_text(std::string_view text);

// Whether the line starts with `prefix`, which is in lower case, in any case.
bool header_starts_with(std::string_view line, std::string_view prefix);

// A Content-Length value as an unsigned decimal number with an optional
// leading "+"; 0 when it is not such a number.
std::uint64_t parse_content_length(std::string_view value);

}  // namespace deziv
