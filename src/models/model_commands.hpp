#pragma once

#include "commands/command_surface.hpp"

namespace deziv {

// list_models, delete_model and download_model.
void add_model_commands(CommandSurface& surface);

}  // namespace deziv
