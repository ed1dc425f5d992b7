#pragma once

// The user's own words: names, jargon and product names that the recogniser
// is asked to expect. They go with every request as the recogniser's prompt,
// which its small prompt window caps.

#include <cstddef>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace deziv {

inline constexpr std::size_t kMostCustomWords = 200;
inline constexpr std::size_t kLongestCustomWord = 60;  // characters
inline constexpr std::size_t kLongestPrompt = 800;     // characters

struct RecogniserPrompt {
  // The words joined with ", "; empty when there are none.
  std::string text;
  // The words that did not fit, in list order.
  std::vector<std::string> left_out;
};

// Blank entries are skipped; the words are taken in list order until the next
// one would make the text longer than kLongestPrompt characters, and that
// one and every later one are left out.
RecogniserPrompt recogniser_prompt(const std::vector<std::string>& words);

// At most kMostCustomWords entries of at most kLongestCustomWord characters
// each; the error says which limit a list breaks.
Result<void> check_custom_words(const std::vector<std::string>& words);

}  // namespace deziv
