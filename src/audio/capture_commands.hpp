#pragma once

#include "commands/command_surface.hpp"

namespace deziv {

// The commands answered by the dictation object: status, the live settings,
// and the dictation switches.
void add_capture_commands(CommandSurface& surface);

}  // namespace deziv
