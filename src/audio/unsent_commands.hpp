#pragma once

#include "audio/transcription_worker.hpp"
#include "commands/command_surface.hpp"

namespace deziv {

// The kept phrases for the Activity card: list_unsent_phrases (newest
// first), retry_unsent_phrase {id} (the text, which also goes to the
// clipboard) and discard_unsent_phrase {id}.
void add_unsent_phrase_commands(CommandSurface& surface, UnsentPhraseParts parts);

}  // namespace deziv
