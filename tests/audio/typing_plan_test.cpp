// Planning keystrokes for a text on small keyboard layouts written out by
// hand: which key and Shift state types each character, and which
// characters go on spare keys for a round.

#include "audio/typing_plan.hpp"

#include <gtest/gtest.h>

namespace deziv {
namespace {

using Round = TypingRound;

// A few keys of real layouts, at their real key codes (evdev).
KeyboardLayout us() {
  return {{{10, U'1', U'!'},
           {11, U'2', U'@'},
           {26, U'e', U'E'},
           {36, U'\r', U'\r'},  // Return
           {38, U'a', U'A'},
           {43, U'h', U'H'},
           {31, U'i', U'I'},
           {55, U'v', U'V'},
           {60, U'.', U'>'},
           {65, U' ', U' '}},
          {93, 97, 103}};
}

KeyboardLayout german() {
  // '@' and '€' sit on AltGr+Q and AltGr+E: no key types them without or
  // with Shift.
  return {
      {{24, U'q', U'Q'}, {26, U'e', U'E'}, {34, U'ü', U'Ü'}, {20, U'ß', U'?'}, {55, U'v', U'V'}},
      {93, 97}};
}

KeyboardLayout azerty() {
  // The digits need Shift.
  return {{{10, U'&', U'1'}, {11, U'é', U'2'}, {19, U'à', U'0'}, {55, U'v', U'V'}}, {93}};
}

KeyboardLayout dvorak() {
  // The letter v sits where a US keyboard has the full stop.
  return {{{26, U'.', U'>'}, {55, U'k', U'K'}, {60, U'v', U'V'}}, {93}};
}

TEST(TypingPlan, TypesEachCharacterFromTheKeyThatCarriesIt) {
  struct Case {
    const char* name;
    KeyboardLayout layout;
    const char* text;
    std::vector<Keystroke> strokes;
  };
  for (const Case& c : {
           Case{"US", us(), "Hi!", {{43, true}, {31, false}, {10, true}}},
           Case{"German", german(), "Qüß?", {{24, true}, {34, false}, {20, false}, {20, true}}},
           Case{"Dvorak v", dvorak(), "v.", {{60, false}, {26, false}}},
           Case{"a line feed is Return", us(), "a\n", {{38, false}, {36, false}}},
       }) {
    auto rounds = plan_typing(c.text, c.layout);
    ASSERT_TRUE(rounds.ok()) << c.name << ": " << rounds.error();
    EXPECT_EQ(rounds.value(), (std::vector<Round>{{{}, c.strokes}})) << c.name;
  }
}

TEST(TypingPlan, CharactersTheLayoutLacksGoOnSpareKeysForTheRound) {
  // German: '@' and '€' need AltGr, which typing does not press.
  auto rounds = plan_typing("e@q €@", german());
  ASSERT_TRUE(rounds.ok()) << rounds.error();
  // The space is missing too; three characters on two spare keys: two rounds.
  EXPECT_EQ(rounds.value(),
            (std::vector<Round>{
                {{{93, U'@'}, {97, U' '}}, {{26, false}, {93, false}, {24, false}, {97, false}}},
                {{{93, U'€'}, {97, U'@'}}, {{93, false}, {97, false}}},
            }));

  // US: the umlauts and the sharp s of a German greeting, each bound once.
  rounds = plan_typing("äaä", us());
  ASSERT_TRUE(rounds.ok()) << rounds.error();
  EXPECT_EQ(rounds.value(),
            (std::vector<Round>{{{{93, U'ä'}}, {{93, false}, {38, false}, {93, false}}}}));
}

TEST(TypingPlan, PrefersAKeyWithoutShiftAndThenTheLowestKey) {
  KeyboardLayout layout{{{10, U'x', U'y'}, {20, U'y', U'x'}, {30, U'y', U'z'}}, {}};
  auto rounds = plan_typing("xyz", layout);
  ASSERT_TRUE(rounds.ok()) << rounds.error();
  EXPECT_EQ(rounds.value(), (std::vector<Round>{{{}, {{10, false}, {20, false}, {30, true}}}}));

  // AZERTY: the digits from their shifted keys.
  rounds = plan_typing("10&", azerty());
  ASSERT_TRUE(rounds.ok()) << rounds.error();
  EXPECT_EQ(rounds.value(), (std::vector<Round>{{{}, {{10, true}, {19, true}, {10, false}}}}));
}

TEST(TypingPlan, FailsOnlyWithoutASpareKeyForAMissingCharacter) {
  KeyboardLayout no_spares = dvorak();
  no_spares.spare_keycodes.clear();
  EXPECT_TRUE(plan_typing("v.k", no_spares).ok());
  auto rounds = plan_typing("vü", no_spares);
  ASSERT_FALSE(rounds.ok());
  EXPECT_EQ(rounds.error(), "the keyboard has no key for U+00FC and no spare key to put it on");
}

}  // namespace
}  // namespace deziv
