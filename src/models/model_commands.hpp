#pragma once

#include <memory>

#include "base/event_sink.hpp"
#include "commands/command_surface.hpp"

namespace deziv {

// list_models, delete_model, download_model and cancel_download; a download reports its
// progress and outcome as events.
void add_model_commands(CommandSurface& surface, std::shared_ptr<EventSink> events);

}  // namespace deziv
