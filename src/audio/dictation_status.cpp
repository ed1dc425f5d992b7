#include "audio/dictation_status.hpp"

#include "engine/speech_engine.hpp"

namespace deziv {

StatusSnapshot dictation_status(const CaptureShared& shared, const SpeechEngine* engine) {
  StatusSnapshot status;
  status.armed = shared.armed;
  status.recording = shared.recording;
  status.busy = shared.busy;
  if (engine) {
    status.engine_running = engine->is_running();
    status.model_id = engine->loaded_model();
  }
  return status;
}

void emit_dictation_status(AppHandle& app, const CaptureShared& shared, const SpeechEngine* engine) {
  StatusSnapshot status = dictation_status(shared, engine);
  app.emit(kStatusEvent, status_to_json(status));
  app.update_widget_visibility(status.active());
}

}  // namespace deziv
