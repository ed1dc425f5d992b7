/*
 * Builds the recogniser's prompt from the user's word list and checks such a list against its
 * limits. Lengths are counted in code points, not bytes, so a letter stored in two bytes still
 * counts once.
 */
#include "audio/custom_words.hpp"

#include "base/utf8.hpp"

namespace deziv {
namespace {

std::size_t characters(const std::string& text) { return utf8_code_points(text).size(); }

bool blank(const std::string& word) {
  return word.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

RecogniserPrompt recogniser_prompt(const std::vector<std::string>& words) {
  RecogniserPrompt prompt;
  std::size_t length = 0;
  for (const std::string& word : words) {
    if (blank(word)) continue;
    if (!prompt.left_out.empty()) {
      prompt.left_out.push_back(word);
      continue;
    }
    // The 2 stands for the ", " before every word but the first: with 795 characters used, a
    // 3-character word makes exactly 800 and is kept, while a 4-character word is left out.
    const std::size_t added = characters(word) + (prompt.text.empty() ? 0 : 2);
    if (length + added > kLongestPrompt) {
      prompt.left_out.push_back(word);
      continue;
    }
    if (!prompt.text.empty()) prompt.text += ", ";
    prompt.text += word;
    length += added;
  }
  return prompt;
}

Result<void> check_custom_words(const std::vector<std::string>& words) {
  if (words.size() > kMostCustomWords) {
    return fail("too many custom words: " + std::to_string(words.size()) + " (at most " +
                std::to_string(kMostCustomWords) + ")");
  }
  for (const std::string& word : words) {
    if (characters(word) > kLongestCustomWord) {
      return fail("custom word too long (at most " + std::to_string(kLongestCustomWord) +
                  " characters): `" + word + "`");
    }
  }
  return {};
}

}  // namespace deziv
