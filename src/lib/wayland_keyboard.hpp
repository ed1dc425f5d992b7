#pragma once

// Keystrokes on a wlroots compositor through the program's virtual keyboard
// (virtual-keyboard-unstable-v1, owned by WaylandDesktop). The keyboard
// brings its own keymap (virtual_keymap), uploaded afresh for every text,
// so every character types as it is whatever layout the user has; the
// compositor hands that keymap to the focused application before the keys.
// A compositor may put the seat's layout on the virtual keyboard in the
// meantime (sway does when its input settings change), so the shortcut
// keys upload theirs before their first key too.

#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/text_output.hpp"

namespace deziv {

class WaylandDesktop;

class WaylandKeyboard : public KeyboardSimulator {
 public:
  // Holds the desktop's virtual keyboard until destroyed.
  explicit WaylandKeyboard(WaylandDesktop& desktop);
  // Releases every key still held.
  ~WaylandKeyboard() override;
  WaylandKeyboard(const WaylandKeyboard&) = delete;
  WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;

  Result<void> press(SimulatedKey key) override;
  Result<void> release(SimulatedKey key) override;
  Result<void> click(SimulatedKey key) override;
  Result<void> enter_text(const std::string& text, std::stop_token stop) override;
  Result<WindowClass> focused_window_class() override;

  // Gives the desktop's virtual keyboard this keymap (an XKB keymap text).
  static Result<void> upload_keymap(WaylandDesktop& desktop, const std::string& keymap);

 private:
  // Sends the key event at once.
  Result<void> send(std::uint32_t key, bool down);
  // Leaves the key event for the next flush.
  void queue(std::uint32_t key, bool down);
  Result<void> ensure_keymap();

  WaylandDesktop& desktop_;
  std::unique_lock<std::mutex> in_use_;
  bool has_keymap_ = false;
  std::uint32_t modifiers_ = 0;
  std::vector<std::uint32_t> held_;
};

}  // namespace deziv
