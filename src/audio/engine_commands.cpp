/*
 * Registers the commands that start, stop and probe the engine, as handlers that reach the engine
 * and the capture through CoreState. In start_engine each failed step returns early, so the
 * settings name the new model only once the engine has started with it.
 */
#include "audio/engine_commands.hpp"

#include <string>

#include "audio/capture.hpp"
#include "engine/engine.hpp"
#include "models/catalog.hpp"

namespace deziv {

void add_engine_commands(CommandSurface& surface) {
  surface.add<std::string>(
      "start_engine", Runs::Worker, {"modelId"},
      [](CoreState& core, const Invocation&, std::string model_id) -> CommandResult {
        auto path = model_path(model_id);
        if (!path) return Error{path.error()};
        if (!model_file_exists(path.value())) {
          return fail("Model '" + model_id + "' isn't downloaded yet.");
        }
        auto started = core.engine->start(path.value(), model_id);
        if (!started) return Error{started.error()};

        // The settings are copied, changed in one field and set back whole.
        Config config = core.capture->settings();
        config.model_id = model_id;
        core.capture->set_config(std::move(config));
        core.capture->emit_status();
        return Json(nullptr);
      },
      "engine start task failed: ");

  surface.add("stop_engine", Runs::AtOnce, {},
              [](CoreState& core, const Invocation&) -> CommandResult {
                // The capture stops while the engine is still there, and the status goes out after
                // both calls.
                core.capture->stop();
                core.engine->shutdown();
                core.capture->emit_status();
                return Json(nullptr);
              });

  surface.add("engine_binary_present", Runs::AtOnce, {},
              [](CoreState& core, const Invocation&) -> CommandResult {
                return Json(core.engine->binary_present());
              });
}

}  // namespace deziv
