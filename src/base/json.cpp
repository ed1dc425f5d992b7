#include "base/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace deziv {

Json json_float(float value) {
  if (!std::isfinite(value)) return nullptr;
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
  if (ec != std::errc{}) return static_cast<double>(value);
  *end = '\0';
  // The shortest decimal form of the float, read as a double, is the double
  // whose own shortest form is that same text.
  return std::strtod(text, nullptr);
}

}  // namespace deziv
