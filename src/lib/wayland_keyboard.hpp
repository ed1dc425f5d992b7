#pragma once

// Keystrokes on a wlroots compositor through a virtual keyboard of the
// program's own (virtual-keyboard-unstable-v1). The keyboard brings its own
// keymap (virtual_keymap), uploaded afresh for every text, so every
// character types as it is whatever layout the user has; the compositor
// hands that keymap to the focused application before the keys.

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/text_output.hpp"

struct zwp_virtual_keyboard_v1;

namespace deziv {

class WaylandDesktop;

class WaylandKeyboard : public KeyboardSimulator {
 public:
  // Takes over the virtual keyboard; used on one thread at a time.
  WaylandKeyboard(WaylandDesktop& desktop, zwp_virtual_keyboard_v1* keyboard);
  // Releases every key still held, then lets the virtual keyboard go.
  ~WaylandKeyboard() override;
  WaylandKeyboard(const WaylandKeyboard&) = delete;
  WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;

  Result<void> press(SimulatedKey key) override;
  Result<void> release(SimulatedKey key) override;
  Result<void> click(SimulatedKey key) override;
  Result<void> enter_text(const std::string& text, std::stop_token stop) override;
  Result<WindowClass> focused_window_class() override;

 private:
  Result<void> upload_keymap(const std::string& keymap);
  Result<void> ensure_keymap();
  Result<void> send(std::uint32_t key, bool down);

  WaylandDesktop& desktop_;
  zwp_virtual_keyboard_v1* keyboard_;
  bool has_keymap_ = false;
  std::uint32_t modifiers_ = 0;
  std::vector<std::uint32_t> held_;
};

}  // namespace deziv
