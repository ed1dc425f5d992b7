#pragma once

// The keymaps a virtual keyboard types with. A virtual keyboard brings its
// own keymap, so rather than look for the user's keys it makes one that
// holds exactly what it needs: Control, Shift, v and Insert on the keys a
// PC keyboard has them on, and every character of the text on a key of its
// own, with one level, so that no modifier is needed and the user's layout,
// Caps Lock or Num Lock change nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/text_output.hpp"

namespace deziv {

// The keymap's key codes are evdev codes (the keymap's own minus 8), as a
// virtual keyboard sends them. Key code 255 is the highest every client
// takes (X11 clients through XWayland among them).
inline constexpr std::size_t kCharacterKeysPerKeymap = 247 - 4;

// Real modifier bits of the keymaps, for the virtual keyboard's modifier
// state.
inline constexpr std::uint32_t kVirtualShiftMask = 1u << 0;
inline constexpr std::uint32_t kVirtualControlMask = 1u << 2;

// The evdev code of a simulated key in every keymap made here.
std::uint32_t virtual_keycode(SimulatedKey key);

struct VirtualTypingRound {
  // An XKB keymap in text form (format xkb_v1).
  std::string keymap;
  // The evdev codes to press and release, in order.
  std::vector<std::uint32_t> keys;
};

// The keymap with the simulated keys only.
std::string base_virtual_keymap();

// The rounds that type `text` (valid UTF-8): each round's keymap holds the
// characters of its part of the text, at most `keys_per_keymap` of them; a
// new round starts where a character would not fit. A line feed or carriage
// return is typed as Return, a tab as Tab.
std::vector<VirtualTypingRound> plan_virtual_typing(
    std::string_view text, std::size_t keys_per_keymap = kCharacterKeysPerKeymap);

}  // namespace deziv
