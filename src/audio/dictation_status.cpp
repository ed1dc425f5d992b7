/*
 * Builds the status snapshot from the flags in CaptureShared and from whichever engine the
 * settings name, then sends it out as an event and lets that same snapshot decide the widget's
 * visibility.
 */
#include "audio/dictation_status.hpp"

#include "audio/remote_engine.hpp"
#include "engine/speech_engine.hpp"

namespace deziv {

StatusSnapshot dictation_status(const CaptureShared& shared, const SpeechEngine* engine,
                                const RemoteEngine* remote) {
  StatusSnapshot status;
  status.armed = shared.armed;
  status.recording = shared.recording;
  status.busy = shared.busy;
  if (shared.settings_copy().engine_location == EngineLocation::Remote) {
    // A null remote gives false here, and model_id keeps its default on this branch.
    status.engine_running = remote && remote->answered_last_check();
  } else if (engine) {
    status.engine_running = engine->is_running();
    status.model_id = engine->loaded_model();
  }
  return status;
}

void emit_dictation_status(AppHandle& app, const CaptureShared& shared, const SpeechEngine* engine,
                           const RemoteEngine* remote) {
  StatusSnapshot status = dictation_status(shared, engine, remote);
  app.emit(kStatusEvent, status_to_json(status));
  app.update_widget_visibility(status.active());
}

}  // namespace deziv
