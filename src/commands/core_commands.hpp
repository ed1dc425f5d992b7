#pragma once

#include "commands/command_surface.hpp"

namespace deziv {

// The commands that need nothing but the application handle: the version,
// and the dashboard and widget-menu requests.
void add_core_commands(CommandSurface& surface);

}  // namespace deziv
