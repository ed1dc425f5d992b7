#include "lib/core.hpp"

#include <filesystem>
#include <optional>
#include <thread>

#include "audio/capture.hpp"
#include "audio/capture_commands.hpp"
#include "audio/capture_hotkey_target.hpp"
#include "audio/cue_commands.hpp"
#include "audio/engine_commands.hpp"
#include "audio/prepare_dictation.hpp"
#include "audio/transcription_worker.hpp"
#include "base/app_paths.hpp"
#include "commands/core_commands.hpp"
#include "commands/hotkey_commands.hpp"
#include "engine/engine.hpp"
#include "engine/engine_dir.hpp"
#include "engine/stale_engine_sweep.hpp"
#include "lib/desktop_text_output.hpp"
#include "lib/x11_hotkeys.hpp"
#include "models/model_commands.hpp"
#include "playback/cue_worker.hpp"
#include "playback/pulse_ducking.hpp"
#include "sound/alsa_input.hpp"
#include "sound/alsa_output.hpp"
#include "sound/pulse_input.hpp"
#include "sound/pulse_output.hpp"
#include "updater/update_commands.hpp"

namespace deziv {
namespace {

// The layers behind capture and cues, and the treatment of other
// applications' audio.
struct AudioLayers {
  std::shared_ptr<AudioInput> input;
  std::shared_ptr<AudioOutput> output;
  std::shared_ptr<OtherAudio> other_audio;
};

// The sound server when one answers (it shows the devices the desktop shows
// and can lower other applications), ALSA otherwise.
AudioLayers choose_audio_layers(AppHandle& app) {
  // The connection made here is the one the layers go on using.
  auto server = std::make_shared<PulseServer>(kProductName);
  if (!server->connection()) {
    return {std::make_shared<AlsaInput>(), std::make_shared<AlsaOutput>(), nullptr};
  }
  std::optional<std::filesystem::path> record;
  if (auto folder = app_runtime_dir()) {
    record = folder.value() / "ducked-streams.json";
  } else {
    app.log("Other audio while recording: " + folder.error() +
            "; after a crash, other apps may stay muted or lowered.");
  }
  auto ducking = std::make_shared<PulseDucking>(server, record);
  // A crash of the last run may have left other applications muted.
  if (auto restored = ducking->restore_left_over(); !restored) {
    app.log("Other audio while recording: couldn't restore other apps' volume: " +
            restored.error());
  }
  return {std::make_shared<PulseInput>(server), std::make_shared<PulseOutput>(server), ducking};
}

}  // namespace

std::unique_ptr<Core> Core::create(std::shared_ptr<AppHandle> app, const std::string& x_display) {
  std::unique_ptr<Core> core(new Core());
  CoreState& state = core->state_;
  state.app = app;

  sweep_stale_engines();
  state.engine = std::make_shared<Engine>(app, choose_engine_dir());

  // The cue worker lives as long as the process; it is not joined.
  auto [cue_sender, cue_receiver] = make_channel<CueRequest>();
  state.cues = std::make_shared<CueSender>(std::move(cue_sender));
  AudioLayers audio = choose_audio_layers(*app);
  state.output = audio.output;
  state.other_audio_treated = audio.other_audio != nullptr;
  start_cue_worker(std::move(cue_receiver), app, audio.output, audio.other_audio).detach();

  auto shared = std::make_shared<CaptureShared>();
  // Captured phrases queue here for the transcription worker, which takes
  // them one at a time in capture order.
  auto [job_sender, job_receiver] = make_channel<TranscriptionJob>();
  core->jobs_ = job_sender;
  core->transcription_worker_ = start_transcription_worker(TranscriptionWorkerParts{
      std::move(job_receiver), app, state.engine, shared, std::make_shared<DesktopTextOutput>()});
  state.capture = std::make_shared<Capture>(app, state.engine, shared, std::move(job_sender),
                                            state.cues, audio.input);
  stop_dictation_when_engine_ends(*state.engine, state.capture);
  state.overlay_enabled = std::make_shared<std::atomic<bool>>(true);

  // Key events arrive on the service's thread. The shell owns the core, so
  // the handler holds the shell only weakly.
  auto target = std::make_shared<CaptureHotkeyTarget>(state.engine, state.capture);
  core->hotkeys_ = std::make_shared<X11Hotkeys>(
      [target, weak_app = std::weak_ptr<AppHandle>(app)](KeyState key) {
        if (auto events = weak_app.lock()) handle_hotkey_event(*target, *events, key);
      },
      x_display);
  state.hotkeys = core->hotkeys_;
  register_default_hotkey(*state.hotkeys);

  core->pool_ = std::make_shared<WorkerPool>(4);
  core->commands_ = std::make_unique<CommandSurface>(state, core->pool_);
  add_core_commands(*core->commands_);
  add_capture_commands(*core->commands_);
  add_engine_commands(*core->commands_);
  add_model_commands(*core->commands_);
  add_cue_commands(*core->commands_);
  add_hotkey_commands(*core->commands_);
  add_update_commands(*core->commands_);
  return core;
}

Core::~Core() {
  shutdown();
}

void Core::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  // Waits for a key event in progress, such as a dictation start.
  if (hotkeys_) hotkeys_->stop();
  if (state_.capture) state_.capture->stop();
  if (state_.engine) state_.engine->shutdown();
  // Phrases still queued are dropped: with the engine gone they could only
  // fail. A job in hand ends quickly, since its server has been killed.
  jobs_.close();
  if (transcription_worker_.joinable()) transcription_worker_.join();
}

}  // namespace deziv
