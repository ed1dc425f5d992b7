#pragma once

// The model card's way forward without a connection: a model file the user
// already has, chosen in the desktop's own file chooser, and the models
// folder opened in the file manager.

#include "commands/command_surface.hpp"

namespace deziv {

// choose_model_file → {"id", "message"} once the chosen file is in the models
// folder, null when the user cancelled; fails with the reason the file was
// not taken. open_models_folder → null.
void add_model_file_commands(CommandSurface& surface);

}  // namespace deziv
