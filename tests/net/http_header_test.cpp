/*
 * Runs a table of header texts through parse_content_length and compares the numbers.
 */
#include "net/http_header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace deziv {
namespace {

TEST(ContentLength, OnlyUnsignedDecimalNumbersCount) {
  // A real 0 and a rejected text look the same. One plus sign and outer spaces are tolerated; 2^64
  // - 1 still fits, and one more gives 0 instead of wrapping.
  const std::vector<std::pair<std::string, std::uint64_t>> cases{
      {"0", 0},
      {"1234", 1234},
      {"+1234", 1234},
      {" 77 ", 77},
      {"", 0},
      {"+", 0},
      {"-5", 0},
      {"12a", 0},
      {"0x10", 0},
      {"1 2", 0},
      {"++1", 0},
      {"1.5", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", 0},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_content_length(text), expected) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace deziv
