/*
 * Gets the engine running with a model that is on disk, then starts the capture, and in the other
 * direction stops the capture when the engine exits. A failed preparation is returned before the
 * capture is touched by start.
 */
#include "audio/prepare_dictation.hpp"

#include <string>

#include "audio/capture.hpp"
#include "engine/engine.hpp"
#include "models/catalog.hpp"

namespace deziv {
namespace {

void select_model(Capture& capture, std::string_view id) {
  Config config = capture.settings();
  config.model_id = std::string(id);
  capture.set_config(std::move(config));
}

}  // namespace

Result<void> prepare_dictation(Engine& engine, Capture& capture) {
  if (!engine.binary_present()) {
    return fail(std::string("Transcription engine is missing. Reinstall Zelvik Deziv (or run `") +
                kEngineFetchCommand + "` in dev).");
  }
  std::string model_id = capture.settings().model_id;
  auto path = model_path(model_id);
  if (!path) return Error{path.error()};

  if (!model_file_exists(path.value())) {
    const ModelEntry* fallback = nullptr;
    // A models directory that can't be found ends in the same message as having no downloaded
    // model.
    if (auto dir = models_dir()) fallback = first_downloaded_model(dir.value());
    if (!fallback) {
      return fail("Model '" + model_id +
                  "' isn't downloaded yet — pick a model and download it first.");
    }
    path = model_path(fallback->id);
    if (!path) return Error{path.error()};
    model_id = std::string(fallback->id);
    // Stored before the engine starts, so the fallback stays selected even if that start fails.
    select_model(capture, model_id);
  }
  return engine.start(path.value(), model_id);
}

Result<void> start_dictation(Engine& engine, Capture& capture) {
  if (auto prepared = prepare_dictation(engine, capture); !prepared) return prepared;
  return capture.start();
}

void stop_dictation_when_engine_ends(Engine& engine, const std::shared_ptr<Capture>& capture) {
  // A weak pointer, so that the listener held by the engine doesn't keep the capture alive.
  engine.set_exit_listener([weak = std::weak_ptr<Capture>(capture)] {
    auto capture = weak.lock();
    if (!capture) return;
    // The status goes out first: disarming waits for the stop cue.
    capture->emit_status();
    if (capture->shared()->armed) capture->stop();
  });
}

}  // namespace deziv
