/*
 * Turns a text into rounds of keystrokes by looking each code point up on the layout and binding
 * those it lacks to spare keys. Bindings and strokes go into the last round of the list, so a
 * stroke on a spare key sits in the same round as the binding it needs.
 */
#include "audio/typing_plan.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include "base/utf8.hpp"

namespace deziv {
namespace {

std::string code_point_text(char32_t character) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
  return text;
}

std::optional<Keystroke> key_for(char32_t character, const KeyboardLayout& layout) {
  for (const auto& key : layout.keys) {
    if (key.plain == character) return Keystroke{key.keycode, false};
  }
  for (const auto& key : layout.keys) {
    if (key.shifted == character) return Keystroke{key.keycode, true};
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<TypingRound>> plan_typing(std::string_view text, const KeyboardLayout& layout) {
  std::vector<TypingRound> rounds(1);
  for (char32_t character : utf8_code_points(text)) {
    if (character == U'\n') character = U'\r';
    if (auto stroke = key_for(character, layout)) {
      rounds.back().strokes.push_back(*stroke);
      continue;
    }
    TypingRound* round = &rounds.back();
    std::optional<std::uint8_t> bound;
    // A character bound earlier in this round keeps its key, so repeating it costs no second spare
    // key.
    for (const auto& [keycode, bound_character] : round->bindings) {
      if (bound_character == character) bound = keycode;
    }
    if (!bound) {
      if (layout.spare_keycodes.empty()) {
        return fail("the keyboard has no key for " + code_point_text(character) +
                    " and no spare key to put it on");
      }
      // With two spare keys, a third unbound character opens a new round, whose empty bindings
      // make the index below start at 0 again.
      if (round->bindings.size() == layout.spare_keycodes.size()) {
        round = &rounds.emplace_back();
      }
      bound = layout.spare_keycodes[round->bindings.size()];
      round->bindings.emplace_back(*bound, character);
    }
    round->strokes.push_back({*bound, false});
  }
  return rounds;
}

}  // namespace deziv
