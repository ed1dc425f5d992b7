#pragma once

#include <memory>

#include "commands/command_surface.hpp"
#include "sound/device_watch.hpp"

namespace deziv {

// `list_input_devices` (the microphones a setting may name) and
// `list_output_devices` (the outputs a cue may play on), each name once in
// the layer's order. They read through the device watch, so that a change one
// page is answered reaches the others too; with the watch gone (the program
// quitting) they answer empty lists.
void add_device_commands(CommandSurface& surface, std::weak_ptr<DeviceWatch> watch);

}  // namespace deziv
