#pragma once

#include "commands/command_surface.hpp"

namespace deziv {

// `test_cue` (plays the preview of the current cue settings, on a worker)
// `list_output_devices` (the output layer's devices) and `ducking_available`
// (whether the `ducking` setting can have any effect here).
void add_cue_commands(CommandSurface& surface);

}  // namespace deziv
