// The virtual keyboard's keymaps, compiled by libxkbcommon as a compositor
// and its clients compile them: every key must type exactly its character.

#include "lib/virtual_keymap.hpp"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <set>

#include "base/utf8.hpp"

namespace deziv {
namespace {

struct Keymap {
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{
      xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                     XKB_CONTEXT_NO_ENVIRONMENT_NAMES)),
      xkb_context_unref};
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, xkb_keymap_unref};

  explicit Keymap(const std::string& text) {
    keymap.reset(xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                            XKB_KEYMAP_COMPILE_NO_FLAGS));
  }
  // What pressing the key types with these keys held before it.
  std::u32string typed(std::uint32_t key, const std::vector<std::uint32_t>& held = {}) const {
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap.get()),
                                                                 xkb_state_unref);
    for (std::uint32_t down : held) xkb_state_update_key(state.get(), down + 8, XKB_KEY_DOWN);
    const std::uint32_t character = xkb_state_key_get_utf32(state.get(), key + 8);
    return character ? std::u32string(1, static_cast<char32_t>(character)) : U"";
  }
  xkb_keysym_t keysym(std::uint32_t key) const {
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap.get(), key + 8, 0, 0, &syms);
    return count == 1 ? syms[0] : XKB_KEY_NoSymbol;
  }
  bool modifier_active(std::uint32_t key, const char* modifier) const {
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap.get()),
                                                                 xkb_state_unref);
    xkb_state_update_key(state.get(), key + 8, XKB_KEY_DOWN);
    return xkb_state_mod_name_is_active(state.get(), modifier, XKB_STATE_MODS_DEPRESSED) > 0;
  }
};

std::string utf8(const std::u32string& characters) {
  std::string text;
  for (char32_t c : characters) {
    // Only what the tests use: up to three bytes.
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

std::u32string typed_by(const std::vector<VirtualTypingRound>& rounds) {
  std::u32string typed;
  for (const VirtualTypingRound& round : rounds) {
    Keymap keymap(round.keymap);
    EXPECT_TRUE(keymap.keymap) << round.keymap;
    if (!keymap.keymap) return typed;
    for (std::uint32_t key : round.keys) {
      EXPECT_GE(key, 1u);
      EXPECT_LE(key + 8, 255u);
      // Shift held changes nothing: every key has one level.
      EXPECT_EQ(keymap.typed(key), keymap.typed(key, {virtual_keycode(SimulatedKey::Shift)}));
      if (keymap.keysym(key) == XKB_KEY_Return) {
        typed += U'\n';
      } else if (keymap.keysym(key) == XKB_KEY_Tab) {
        typed += U'\t';
      } else {
        typed += keymap.typed(key);
      }
    }
  }
  return typed;
}

TEST(VirtualKeymap, EveryCharacterTypesAsItIs) {
  for (const char* text : {
           "Grüße, naïve café — 10 € (ok)?",
           "vVv vivid",  // the letter v shares the paste key
           "ẞ ß Ωμέγα Ελλάδα 日本語 🎤 \u00A0",
           "line\nnext\tcell",
           "",
       }) {
    EXPECT_EQ(typed_by(plan_virtual_typing(text)), utf8_code_points(text)) << text;
  }
  // A carriage return types Return as a line feed does.
  EXPECT_EQ(typed_by(plan_virtual_typing("a\r\nb")), U"a\n\nb");
}

TEST(VirtualKeymap, TheSimulatedKeysAreInEveryKeymapWithTheirModifiers) {
  const std::uint32_t control = virtual_keycode(SimulatedKey::Control);
  const std::uint32_t shift = virtual_keycode(SimulatedKey::Shift);
  for (const std::string& text :
       {base_virtual_keymap(), plan_virtual_typing("Grüße").front().keymap}) {
    Keymap keymap(text);
    ASSERT_TRUE(keymap.keymap) << text;
    EXPECT_EQ(keymap.keysym(control), XKB_KEY_Control_L);
    EXPECT_EQ(keymap.keysym(shift), XKB_KEY_Shift_L);
    EXPECT_EQ(keymap.keysym(virtual_keycode(SimulatedKey::V)), XKB_KEY_v);
    EXPECT_EQ(keymap.keysym(virtual_keycode(SimulatedKey::Insert)), XKB_KEY_Insert);
    EXPECT_TRUE(keymap.modifier_active(control, XKB_MOD_NAME_CTRL));
    EXPECT_TRUE(keymap.modifier_active(shift, XKB_MOD_NAME_SHIFT));
    EXPECT_EQ(xkb_keymap_mod_get_index(keymap.keymap.get(), XKB_MOD_NAME_SHIFT), 0u);
    EXPECT_EQ(1u << xkb_keymap_mod_get_index(keymap.keymap.get(), XKB_MOD_NAME_CTRL),
              kVirtualControlMask);
    // With Control and Shift held, v is still v: Ctrl+Shift+V reads as such.
    EXPECT_EQ(keymap.typed(virtual_keycode(SimulatedKey::V), {shift}), U"v");
  }
}

TEST(VirtualKeymap, ATextWithMoreCharactersThanKeysIsTypedInRounds) {
  // 600 distinct characters, each twice, the second time after the others.
  std::u32string characters;
  for (char32_t c = 0x4E00; c < 0x4E00 + 600; ++c) characters += c;
  const std::string text = utf8(characters + characters);
  const auto rounds = plan_virtual_typing(text);
  EXPECT_GE(rounds.size(), 3u);
  EXPECT_EQ(typed_by(rounds), characters + characters);
  for (const VirtualTypingRound& round : rounds) {
    const std::set<std::uint32_t> keys(round.keys.begin(), round.keys.end());
    EXPECT_LE(keys.size(), kCharacterKeysPerKeymap);
  }
  // A few keys at a time, with repeats: a character typed again in the same
  // round keeps its key.
  const auto small = plan_virtual_typing("abcabcd", 3);
  ASSERT_EQ(small.size(), 2u);
  EXPECT_EQ(small[0].keys.size(), 6u);
  EXPECT_EQ(typed_by(small), U"abcabcd");
}

}  // namespace
}  // namespace deziv
