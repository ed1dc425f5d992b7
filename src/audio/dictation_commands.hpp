#pragma once

#include <memory>

#include "audio/dictation.hpp"
#include "commands/command_surface.hpp"

namespace deziv {

// The commands that read or change the dictation state: status, get_config,
// set_config, start_listening, stop_listening, ptt_set, start_engine and
// stop_engine.
void add_dictation_commands(CommandSurface& surface, std::shared_ptr<AppHandle> app,
                            std::shared_ptr<Dictation> dictation);

}  // namespace deziv
