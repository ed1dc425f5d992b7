/*
 * Covers three steps that turn custom words and spoken text into what the user wants: building the
 * recogniser's prompt, checking the word list, and rewriting a transcript by rules. Each test
 * passes literals in and compares the returned text or error, with no state carried between them.
 * Lengths are counted in characters rather than bytes, so accented words stand beside plain ones.
 */
#include <gtest/gtest.h>

#include "audio/custom_words.hpp"
#include "audio/replacements.hpp"

namespace deziv {
namespace {

TEST(RecogniserPrompt, JoinsTheWordsAndLeavesOutWhatPassesTheCap) {
  EXPECT_EQ(recogniser_prompt({}).text, "");
  // Blank entries disappear without being reported: `left_out` is for words that missed the cap.
  auto prompt = recogniser_prompt({"Zelvik", "  ", "Grüße", "", "kubectl"});
  EXPECT_EQ(prompt.text, "Zelvik, Grüße, kubectl");
  EXPECT_TRUE(prompt.left_out.empty());

  // Fourteen 60-character words (two of them with two-byte letters, which
  // count once each) make 14 * 60 + 13 * 2 = 866 characters: the cap of 800
  // takes the first twelve (12 * 60 + 11 * 2 = 742), and the thirteenth
  // would end at 804.
  std::vector<std::string> words;
  for (int i = 0; i < 14; ++i) words.push_back(std::string(58, 'a' + i) + (i < 2 ? "éé" : "xx"));
  prompt = recogniser_prompt(words);
  // `size()` counts bytes: the 742 characters include four `é`, each one byte longer than its
  // count.
  EXPECT_EQ(prompt.text.size(), 742u + 4u);
  EXPECT_EQ(prompt.left_out, (std::vector<std::string>{words[12], words[13]}));

  // Once one is left out, so are the shorter ones after it: the prompt keeps
  // the list's order, and the page can say where it was cut.
  words.push_back("short");
  // "short" would have fitted, since 742 + 2 + 5 = 749, so finding it here shows that filling ends
  // at the first word that does not fit.
  EXPECT_EQ(recogniser_prompt(words).left_out.back(), "short");
}

TEST(CustomWords, TheListAndEachWordHaveTheirLimits) {
  // Repeated words count one by one: 200 copies of one word just pass.
  EXPECT_TRUE(check_custom_words(std::vector<std::string>(200, "word")).ok());
  EXPECT_EQ(check_custom_words(std::vector<std::string>(201, "word")).error(),
            "too many custom words: 201 (at most 200)");
  EXPECT_TRUE(check_custom_words({std::string(30, 'a') + std::string(30, 'a'), "Grüße"}).ok());
  // 60 letters of two bytes each are 60 characters.
  std::string umlauts;
  for (int i = 0; i < 60; ++i) umlauts += "ü";
  EXPECT_TRUE(check_custom_words({umlauts}).ok());
  EXPECT_EQ(check_custom_words({"ok", std::string(61, 'x')}).error(),
            "custom word too long (at most 60 characters): `" + std::string(61, 'x') + "`");
}

TEST(Replacements, WholeWordsWithoutRegardToCaseInListOrder) {
  struct Case {
    const char* name;
    std::vector<Replacement> rules;
    const char* text;
    const char* expected;
  };
  // Two rows worth tracing: "a smiley face" becomes "a smile face face" by the first rule, and the
  // second rule then replaces both faces. "GRÜSSE" stays as it is under the rule for "grüße",
  // because ß is not treated as equal to SS.
  const std::vector<Case> cases{
      {"case and whole words", {{"zelvik", "Zelvik"}}, "ZELVIK and zelvik, not zelviks",
       "Zelvik and Zelvik, not zelviks"},
      {"a word inside another is left alone", {{"cat", "dog"}}, "The cat is in the category.",
       "The dog is in the category."},
      {"a phrase, followed by punctuation", {{"new paragraph", "\n\n"}},
       "Done. New paragraph. Next", "Done. \n\n. Next"},
      {"a phrase spanning punctuation", {{"e-mail address", "email address"}},
       "Her E-mail address, please", "Her email address, please"},
      {"an empty replacement takes a space along", {{"um", ""}}, "So um I think, um", "So I think,"},
      {"a whole text removed", {{"um", ""}}, "Um", ""},
      {"rules in order, each on the text before", {{"smiley", "smile face"}, {"face", ":-)"}},
       "a smiley face", "a smile :-) :-)"},
      {"a rule's own output is not matched again", {{"a", "a a"}}, "a b", "a a b"},
      {"letters of other scripts", {{"grüße", "Grüße"}, {"ÉTÉ", "été"}}, "GRÜSSE grüße Été",
       "GRÜSSE Grüße été"},
      {"the rule's ends are trimmed; control characters dropped from what it puts",
       {{"  bell ", "\x1b[bell]\x07"}}, "ring bell", "ring [bell]"},
      {"an empty rule matches nothing", {{"", "x"}, {"   ", "y"}}, "a b", "a b"},
      {"apostrophes belong to the word", {{"don", "Don"}}, "don't, don", "don't, Don"},
      {"accented letters are letters", {{"café", "Café"}, {"é", "e"}}, "un café, cafés, é",
       "un Café, cafés, e"},
      {"digits joined by a point are one number", {{"3", "three"}}, "3.5 or 3", "3.5 or three"},
      {"symbols match at their own boundaries", {{":)", "🙂"}}, "fine :) ok", "fine 🙂 ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TranscriptReplacements(c.rules).apply(c.text), c.expected) << c.name;
  }
  // The double space survives: spacing is not tidied when no rule applies.
  EXPECT_EQ(TranscriptReplacements({}).apply("any  text"), "any  text");
}

}  // namespace
}  // namespace deziv
