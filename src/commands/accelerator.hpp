#pragma once

// Accelerator texts such as "F4" or "CommandOrControl+Shift+D": modifier
// words, then exactly one key, joined by "+" and matched without regard to
// letter case. A parsed accelerator names its key by the X keysym name, so
// only the desktop layer has to turn it into key codes.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace deziv {

inline constexpr const char* kDefaultHotkey = "F4";

struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  // The Super (Windows) key, Mod4 on X11.
  bool super = false;
  // The key's X keysym name: "F4", "space", "d", "Prior".
  std::string keysym;
  // The key as people write it: "F4", "Space", "D", "PageUp".
  std::string key_label;

  bool operator==(const Accelerator&) const = default;
};

// On Linux "Command", "Cmd" and "CommandOrControl" mean Control and "Option"
// means Alt. The error describes what is wrong with the text.
Result<Accelerator> parse_accelerator(std::string_view text);

// The accelerator written out for messages: "Ctrl+Shift+D", "F4".
std::string accelerator_text(const Accelerator& accelerator);

// The accelerator as the desktop portals write shortcut triggers (the XDG
// shortcuts format): the modifiers CTRL, ALT, SHIFT and LOGO, then the key's
// keysym name, joined by "+": "CTRL+SHIFT+d", "F4".
std::string xdg_shortcut_trigger(const Accelerator& accelerator);

}  // namespace deziv
