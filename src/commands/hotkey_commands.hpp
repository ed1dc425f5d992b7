#pragma once

#include <memory>

#include "commands/command_surface.hpp"
#include "commands/global_hotkeys.hpp"

namespace deziv {

// set_hotkey: replaces the global hotkey with the accelerator text. The old
// one is released first, so after a failure no hotkey is active.
void add_hotkey_commands(CommandSurface& surface, std::shared_ptr<GlobalHotkeys> hotkeys);

// The start-up hotkey, F4; a failure leaves the program without a hotkey until
// the user sets one.
void register_default_hotkey(GlobalHotkeys& hotkeys);

}  // namespace deziv
