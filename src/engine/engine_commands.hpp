#pragma once

#include <memory>

#include "commands/command_surface.hpp"
#include "engine/speech_engine.hpp"

namespace deziv {

// engine_binary_present: whether the engine can be started at all. Starting
// and stopping it are dictation's commands, since both change its state.
void add_engine_commands(CommandSurface& surface, std::shared_ptr<SpeechEngine> engine);

}  // namespace deziv
