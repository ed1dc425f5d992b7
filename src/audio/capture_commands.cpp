/*
 * Registers the handlers through which pages read and change the dictation state. Each handler
 * gets the shared core state and returns either JSON or an error, with null standing for success
 * without a value. Handlers marked to run at once call the capture object directly, while starting
 * dictation is handed to a worker.
 */
#include "audio/capture_commands.hpp"

#include "audio/capture.hpp"
#include "audio/capture_thread.hpp"
#include "audio/prepare_dictation.hpp"
#include "settings/status.hpp"
#include "sound/device_names.hpp"

namespace deziv {

void add_capture_commands(CommandSurface& surface) {
  surface.add("status", Runs::AtOnce, {}, [](CoreState& core, const Invocation&) -> CommandResult {
    return status_to_json(core.capture->status_snapshot());
  });

  surface.add("get_config", Runs::AtOnce, {},
              [](CoreState& core, const Invocation&) -> CommandResult {
                return config_to_json(core.capture->settings());
              });

  surface.add<Config>("set_config", Runs::AtOnce, {"config"},
                      [](CoreState& core, const Invocation&, Config config) -> CommandResult {
                        // The settings go in first, since the visibility update that follows must
                        // work from the new record.
                        core.capture->set_config(std::move(config));
                        // A change of hideWidgetWhenIdle shows or hides the
                        // widget at once; no status event is sent.
                        core.app->update_widget_visibility(core.capture->status_snapshot().active());
                        return Json(nullptr);
                      });

  // Starting the engine and opening the microphone can take seconds, hence the worker. A failure
  // returns its error text to the caller.
  surface.add(
      "start_listening", Runs::Worker, {},
      [](CoreState& core, const Invocation&) -> CommandResult {
        auto started = start_dictation(*core.engine, *core.capture);
        if (!started) return Error{started.error()};
        return Json(nullptr);
      },
      "listen start task failed: ");

  surface.add("list_input_devices", Runs::AtOnce, {},
              [](CoreState& core, const Invocation&) -> CommandResult {
                return Json(list_input_device_names(*core.capture->input()));
              });

  surface.add("stop_listening", Runs::AtOnce, {},
              [](CoreState& core, const Invocation&) -> CommandResult {
                core.capture->stop();
                return Json(nullptr);
              });

  // Carries the wanted state, not a flip: true asks for recording and false ends it, so sending
  // the same value twice asks for the same thing.
  surface.add<bool>("ptt_set", Runs::AtOnce, {"active"},
                    [](CoreState& core, const Invocation&, bool active) -> CommandResult {
                      core.capture->set_recording(active);
                      return Json(nullptr);
                    });
}

}  // namespace deziv
