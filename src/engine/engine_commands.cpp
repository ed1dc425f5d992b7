/*
 * Registers a command that asks the engine afresh on each call.
 */
#include "engine/engine_commands.hpp"

namespace deziv {

void add_engine_commands(CommandSurface& surface, std::shared_ptr<SpeechEngine> engine) {
  // The handler's own shared pointer keeps the engine alive.
  surface.add("engine_binary_present", Runs::AtOnce, {},
              [engine](const Invocation&) -> CommandResult {
                return Json(engine->binary_present());
              });
}

}  // namespace deziv
