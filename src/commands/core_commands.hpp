#pragma once

#include "commands/command_surface.hpp"

namespace deziv {

// The glue commands answered by the surface itself: status, settings,
// version, dashboard and widget-menu requests, and the dictation switches
// that only need the capture object.
void add_core_commands(CommandSurface& surface);

}  // namespace deziv
