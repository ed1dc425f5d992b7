#pragma once

#include "commands/command_surface.hpp"

namespace deziv {

// start_engine, stop_engine and engine_binary_present.
void add_engine_commands(CommandSurface& surface);

}  // namespace deziv
