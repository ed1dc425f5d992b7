#include "lib/core.hpp"

#include <thread>

#include "audio/capture.hpp"
#include "commands/core_commands.hpp"
#include "engine/engine.hpp"
#include "lib/app_paths.hpp"

namespace deziv {

std::unique_ptr<Core> Core::create(std::shared_ptr<AppHandle> app) {
  std::unique_ptr<Core> core(new Core());
  CoreState& state = core->state_;
  state.app = app;

  std::filesystem::path engine_dir = DEZIV_SOURCE_DIR "/whisper-bin";
  if (auto resources = app_resource_dir(); resources) {
    std::error_code error;
    auto packaged = resources.value() / "whisper-bin";
    if (std::filesystem::exists(packaged / "whisper-server", error)) engine_dir = packaged;
  }
  state.engine = std::make_shared<Engine>(app, engine_dir);

  // The cue worker comes with the playback subsystem; until it runs, requests
  // are answered here so that disarming never waits on a missing worker.
  auto [cue_sender, cue_receiver] = make_channel<CueRequest>();
  state.cues = std::make_shared<CueSender>(std::move(cue_sender));
  std::thread([receiver = std::move(cue_receiver)]() mutable {
    while (auto request = receiver.recv()) {
      if (auto* sync = std::get_if<CueSync>(&*request)) sync->reply.send({});
      if (auto* preview = std::get_if<CuePreview>(&*request)) {
        preview->reply.send(fail("Cue playback worker stopped"));
      }
    }
  }).detach();

  auto shared = std::make_shared<CaptureShared>();
  auto [job_sender, job_receiver] = make_channel<TranscriptionJob>();
  (void)job_receiver;
  state.capture =
      std::make_shared<Capture>(app, state.engine, shared, std::move(job_sender), state.cues);
  state.overlay_enabled = std::make_shared<std::atomic<bool>>(true);

  core->pool_ = std::make_shared<WorkerPool>(4);
  core->commands_ = std::make_unique<CommandSurface>(state, core->pool_);
  add_core_commands(*core->commands_);
  return core;
}

Core::~Core() { shutdown(); }

void Core::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  if (state_.capture) state_.capture->stop();
  if (state_.engine) state_.engine->shutdown();
}

}  // namespace deziv
