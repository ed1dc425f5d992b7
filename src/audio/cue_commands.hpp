#pragma once

#include "commands/command_surface.hpp"

namespace deziv {

// `test_cue` (plays the preview of the current cue settings, on a worker)
// and `list_output_devices`.
void add_cue_commands(CommandSurface& surface);

}  // namespace deziv
