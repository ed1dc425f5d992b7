#pragma once

#include "commands/command_surface.hpp"

namespace deziv {

// start_engine, stop_engine and engine_binary_present. They live beside the
// dictation object because starting or stopping the engine changes the
// dictation state: the selected model, the armed microphone, the status.
void add_engine_commands(CommandSurface& surface);

}  // namespace deziv
