/*
 * Plans typing as rounds, each pairing a self-contained XKB keymap with the evdev codes to press
 * under it. plan_virtual_typing gives codes to the distinct characters of the text in order of
 * first use, and make_keymap renders them as keymap text; base_virtual_keymap renders the same
 * text with no characters added. The four simulated keys keep their codes in every keymap, but the
 * other codes are handed out afresh each round. A round's keys therefore type the right text only
 * while that round's keymap is in force.
 */
#include "lib/virtual_keymap.hpp"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <map>

#include "base/utf8.hpp"

namespace deziv {
namespace {

// Where a PC keyboard has them (KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V,
// KEY_INSERT), for applications that look at key codes rather than key
// symbols for their shortcuts.
constexpr std::uint32_t kControlKey = 29;
constexpr std::uint32_t kShiftKey = 42;
constexpr std::uint32_t kVKey = 47;
constexpr std::uint32_t kInsertKey = 110;
constexpr std::uint32_t kHighestKey = 247;
// XKB key codes are evdev codes plus 8: v on 47 is written as <K55>, and the highest code, 247,
// becomes 255.
constexpr std::uint32_t kXkbOffset = 8;

bool is_simulated_key(std::uint32_t key) {
  return key == kControlKey || key == kShiftKey || key == kVKey || key == kInsertKey;
}

xkb_keysym_t keysym_of(char32_t character) {
  if (character == U'\n' || character == U'\r') return XKB_KEY_Return;
  if (character == U'\t') return XKB_KEY_Tab;
  return xkb_utf32_to_keysym(static_cast<std::uint32_t>(character));
}

std::string keysym_name(xkb_keysym_t keysym) {
  char name[64] = {};
  xkb_keysym_get_name(keysym, name, sizeof name);
  return name;
}

// The keymap for the simulated keys and these characters on their keys.
std::string make_keymap(const std::map<char32_t, std::uint32_t>& characters) {
  std::vector<std::pair<std::uint32_t, xkb_keysym_t>> keys = {
      {kControlKey, XKB_KEY_Control_L},
      {kShiftKey, XKB_KEY_Shift_L},
      {kVKey, XKB_KEY_v},
      {kInsertKey, XKB_KEY_Insert},
  };
  for (const auto& [character, key] : characters) {
    // v is already in the fixed list above; adding it again would define <K55> twice.
    if (key != kVKey) keys.emplace_back(key, keysym_of(character));
  }
  std::sort(keys.begin(), keys.end());

  std::string codes;
  std::string symbols;
  for (const auto& [key, keysym] : keys) {
    const std::string code = std::to_string(key + kXkbOffset);
    codes += "    <K" + code + "> = " + code + ";\n";
    symbols += "    key <K" + code + "> { [ " + keysym_name(keysym) + " ] };\n";
  }
  const std::string control = "<K" + std::to_string(kControlKey + kXkbOffset) + ">";
  const std::string shift = "<K" + std::to_string(kShiftKey + kXkbOffset) + ">";
  symbols += "    modifier_map Control { " + control + " };\n";
  symbols += "    modifier_map Shift { " + shift + " };\n";
  // Complete in itself: the compositor compiles it, and so does every
  // client it hands it on to, and none has to find include files for it.
  return "xkb_keymap {\n"
         "  xkb_keycodes \"deziv\" {\n"
         "    minimum = 8;\n"
         "    maximum = 255;\n" +
         codes +
         "  };\n"
         "  xkb_types \"deziv\" {\n"
         "    type \"ONE_LEVEL\" {\n"
         "      modifiers = none;\n"
         "      level_name[Level1] = \"Any\";\n"
         "    };\n"
         "  };\n"
         "  xkb_compatibility \"deziv\" {\n"
         "    interpret Control_L { action = SetMods(modifiers = Control); };\n"
         "    interpret Shift_L { action = SetMods(modifiers = Shift); };\n"
         "  };\n"
         "  xkb_symbols \"deziv\" {\n" +
         symbols +
         "  };\n"
         "};\n";
}

}  // namespace

std::uint32_t virtual_keycode(SimulatedKey key) {
  switch (key) {
    case SimulatedKey::Control:
      return kControlKey;
    case SimulatedKey::Shift:
      return kShiftKey;
    case SimulatedKey::V:
      return kVKey;
    case SimulatedKey::Insert:
      return kInsertKey;
  }
  return kVKey;
}

std::string base_virtual_keymap() {
  return make_keymap({});
}

std::vector<VirtualTypingRound> plan_virtual_typing(std::string_view text,
                                                    std::size_t keys_per_keymap) {
  // 243 free codes and the 4 simulated ones fill 1 to 247, so a larger limit would run past the
  // keymap's maximum. Zero would match only an empty round, and the round would then grow without
  // limit.
  keys_per_keymap = std::clamp<std::size_t>(keys_per_keymap, 1, kCharacterKeysPerKeymap);
  std::vector<VirtualTypingRound> rounds;
  std::map<char32_t, std::uint32_t> characters;
  std::vector<std::uint32_t> keys;
  std::uint32_t next_key = 1;
  auto end_round = [&] {
    // Text with nothing to type yields no rounds at all, not one with an empty key list.
    if (keys.empty()) return;
    rounds.push_back({make_keymap(characters), std::move(keys)});
    characters.clear();
    keys.clear();
    next_key = 1;
  };
  for (char32_t character : utf8_code_points(text)) {
    // Both line ends share one key, and each is typed: "\r\n" gives two Returns.
    if (character == U'\r') character = U'\n';
    // A character without a keysym is dropped silently and uses up no key.
    if (keysym_of(character) == XKB_KEY_NoSymbol) continue;
    auto found = characters.find(character);
    if (found == characters.end()) {
      // v takes its fixed key and does not count towards the limit. With a limit of 2, "avbc"
      // gives a key 1, v key 47 and b key 2; c then opens a second round on key 1.
      if (character == U'v') {
        found = characters.emplace(character, kVKey).first;
      } else {
        const std::size_t own_keys =
            std::count_if(characters.begin(), characters.end(),
                          [](const auto& entry) { return entry.second != kVKey; });
        if (own_keys == keys_per_keymap) end_round();
        while (is_simulated_key(next_key)) ++next_key;
        // Codes of simulated keys are stepped over, so the 28th character gets 28 and the 29th
        // gets 30.
        found = characters.emplace(character, next_key++).first;
      }
    }
    keys.push_back(found->second);
  }
  end_round();
  return rounds;
}

}  // namespace deziv
