#pragma once

#include "commands/command_surface.hpp"

namespace deziv {

// The commands answered by the dictation object: status, the live settings,
// the dictation switches and the input devices.
void add_capture_commands(CommandSurface& surface);

}  // namespace deziv
