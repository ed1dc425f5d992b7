#pragma once

// How to type a text on the keyboard layout the user has now. Each
// character comes from a key that types it, with or without Shift; a
// character the layout has no key for comes from a spare key (one that types
// nothing) bound to it for a moment and unbound afterwards, so the user's
// keymap ends as it was found. Keys are never assumed to sit where a US
// keyboard has them.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace deziv {

struct KeyboardLayout {
  // What a key types now, in the active layout group and with the locked
  // modifiers as they are: without Shift and with it; 0 for no character.
  struct Key {
    std::uint8_t keycode;
    char32_t plain;
    char32_t shifted;
  };
  // In key code order.
  std::vector<Key> keys;
  // Keys that type nothing at all.
  std::vector<std::uint8_t> spare_keycodes;
};

struct Keystroke {
  std::uint8_t keycode;
  bool shift;

  bool operator==(const Keystroke&) const = default;
};

// One round of typing: bind the spare keys to their characters, type the
// strokes, unbind the spare keys.
struct TypingRound {
  std::vector<std::pair<std::uint8_t, char32_t>> bindings;
  std::vector<Keystroke> strokes;

  bool operator==(const TypingRound&) const = default;
};

// The rounds that type `text` (valid UTF-8): every character from the
// lowest key that types it without Shift, else from the lowest one with
// Shift, else from a spare key; a line feed is typed as the key that types a
// carriage return (Return). A new round starts when the spare keys run out.
// Fails only when a character needs a spare key and there is none.
Result<std::vector<TypingRound>> plan_typing(std::string_view text, const KeyboardLayout& layout);

}  // namespace deziv
