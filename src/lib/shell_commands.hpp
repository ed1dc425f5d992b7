#pragma once

#include <memory>

#include "commands/app_handle.hpp"
#include "commands/command_surface.hpp"

namespace deziv {

// The commands that drive the shell itself: the version, and the dashboard
// and widget-menu requests.
void add_shell_commands(CommandSurface& surface, std::shared_ptr<AppHandle> app);

}  // namespace deziv
