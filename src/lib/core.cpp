#include "lib/core.hpp"

#include <filesystem>
#include <optional>
#include <thread>

#include "audio/capture.hpp"
#include "audio/device_commands.hpp"
#include "audio/dictation_commands.hpp"
#include "audio/remote_commands.hpp"
#include "audio/transcription_worker.hpp"
#include "audio/unsent_commands.hpp"
#include "base/app_paths.hpp"
#include "commands/hotkey_commands.hpp"
#include "engine/engine_commands.hpp"
#include "engine/engine_dir.hpp"
#include "engine/stale_engine_sweep.hpp"
#include "lib/desktop_text_output.hpp"
#include "lib/hotkey_service.hpp"
#include "lib/model_file_commands.hpp"
#include "lib/portal_hotkeys.hpp"
#include "lib/secret_key_store.hpp"
#include "lib/shell_commands.hpp"
#include "lib/x11_hotkeys.hpp"
#include "models/download_worker.hpp"
#include "models/model_commands.hpp"
#include "playback/cue_commands.hpp"
#include "playback/cue_worker.hpp"
#include "playback/pulse_ducking.hpp"
#include "sound/alsa_input.hpp"
#include "sound/alsa_output.hpp"
#include "sound/device_names.hpp"
#include "sound/pulse_input.hpp"
#include "sound/pulse_output.hpp"
#include "updater/update_commands.hpp"
#include "updater/update_leftovers.hpp"

namespace deziv {
namespace {

// The layers behind capture and cues, and the treatment of other
// applications' audio.
struct AudioLayers {
  std::shared_ptr<AudioInput> input;
  std::shared_ptr<AudioOutput> output;
  std::shared_ptr<OtherAudio> other_audio;
  // How the device watch hears of changes; none on ALSA, which it polls.
  DeviceSubscriber subscribe_devices;
};

// The sound server when one answers (it shows the devices the desktop shows
// and can lower other applications), ALSA otherwise.
AudioLayers choose_audio_layers(AppHandle& app) {
  // The connection made here is the one the layers go on using.
  auto server = std::make_shared<PulseServer>(kProductName);
  if (!server->connection()) {
    return {std::make_shared<AlsaInput>(), std::make_shared<AlsaOutput>(), nullptr, nullptr};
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
  return {std::make_shared<PulseInput>(server), std::make_shared<PulseOutput>(server), ducking,
          [server](std::function<void()> changed) { return server->subscribe_devices(changed); }};
}

}  // namespace

void Core::start_hotkeys(const std::shared_ptr<AppHandle>& app, const std::string& x_display) {
  // Key events arrive on the service's thread. The shell owns the core, so
  // the handler holds the controller only weakly.
  HotkeyEventHandler on_key = [weak = std::weak_ptr<Dictation>(dictation_)](KeyState key) {
    if (auto dictation = weak.lock()) dictation->on_hotkey(key);
  };
  const HotkeyService service =
      choose_hotkey_service(read_desktop_session(x_display), portal_hotkeys_available);
  hotkey_service_ = service;
  const std::string default_keys = accelerator_text(parse_accelerator(kDefaultHotkey).value());
  switch (service) {
    case HotkeyService::Portal: {
      auto portal = std::make_shared<PortalHotkeys>(
          std::move(on_key), [weak = std::weak_ptr<AppHandle>(app)](const std::string& line) {
            if (auto handle = weak.lock()) handle->log("Hotkey: " + line);
          });
      hotkeys_ = portal;
      stop_hotkeys_ = [portal] { portal->stop(); };
      hotkey_trigger_ = [weak = std::weak_ptr<PortalHotkeys>(portal)] {
        auto held = weak.lock();
        return held ? held->trigger_description() : std::string();
      };
      register_default_hotkey(*portal);
      const std::string trigger = portal->trigger_description();
      app->log(hotkey_service_line(service, trigger.empty() ? default_keys : trigger));
      return;
    }
    case HotkeyService::X11: {
      auto x11 = std::make_shared<X11Hotkeys>(std::move(on_key), x_display);
      hotkeys_ = x11;
      stop_hotkeys_ = [x11] { x11->stop(); };
      register_default_hotkey(*x11);
      app->log(hotkey_service_line(service, default_keys));
      return;
    }
    case HotkeyService::None:
      app->log(hotkey_service_line(service, ""));
      return;
  }
}

std::unique_ptr<Core> Core::create(std::shared_ptr<AppHandle> app, const std::string& x_display) {
  std::unique_ptr<Core> core(new Core());

  const std::filesystem::path engine_dir = choose_engine_dir();
  sweep_stale_engines(engine_dir / kEngineExecutable);
  remove_update_leftovers();
  core->engine_ = std::make_shared<Engine>(app, engine_dir);
  core->remote_engine_ = std::make_shared<RemoteEngine>(std::make_shared<SecretKeyStore>());

  // The cue worker runs until the core goes.
  auto [cue_sender, cue_receiver] = make_channel<CueRequest>();
  core->cues_ = std::make_shared<CueSender>(std::move(cue_sender));
  AudioLayers audio = choose_audio_layers(*app);
  const bool other_audio_treated = audio.other_audio != nullptr;
  core->cue_worker_ =
      start_cue_worker(std::move(cue_receiver), app, audio.output, audio.other_audio);

  auto shared = std::make_shared<CaptureShared>();
  // Captured phrases queue here for the transcription worker, which takes
  // them one at a time in capture order.
  auto [job_sender, job_receiver] = make_channel<TranscriptionJob>();
  core->jobs_ = job_sender;
  auto text_output = std::make_shared<DesktopTextOutput>();
  // Without a data folder nothing can be kept, and failed phrases are only
  // logged.
  std::shared_ptr<UnsentPhrases> unsent;
  if (auto data = app_data_dir()) unsent = std::make_shared<UnsentPhrases>(data.value() / "unsent");
  core->unsent_ =
      UnsentPhraseParts{app, core->engine_, shared, text_output, unsent, core->remote_engine_};
  auto capture = std::make_shared<Capture>(app, shared, std::move(job_sender), audio.input);
  core->dictation_ =
      Dictation::create(app, core->engine_, shared, core->cues_, capture, core->remote_engine_);
  TranscriptionWorkerParts worker;
  worker.jobs = std::move(job_receiver);
  worker.app = app;
  worker.engine = core->engine_;
  worker.shared = shared;
  worker.output = text_output;
  worker.unsent = unsent;
  worker.remote = core->remote_engine_;
  worker.start_local_engine = [weak = std::weak_ptr<Dictation>(core->dictation_)]() -> Result<void> {
    auto dictation = weak.lock();
    if (!dictation) return fail("Zelvik Deziv is quitting.");
    auto started = dictation->start_selected_engine();
    dictation->emit_status();
    return started;
  };
  core->transcription_worker_ = start_transcription_worker(std::move(worker));
  // The pages hear of devices that come and go also while nothing records
  // ("voice://devices", with both lists as the list commands give them).
  core->device_watch_ = std::make_shared<DeviceWatch>(
      DeviceListReaders{[input = audio.input] { return list_input_device_names(*input); },
                        [output = audio.output] {
                          return output ? list_output_device_names(*output)
                                        : std::vector<std::string>{};
                        },
                        audio.subscribe_devices},
      [app](const DeviceLists& lists) {
        app->emit(kDevicesEvent, Json{{"inputs", lists.inputs}, {"outputs", lists.outputs}});
      });
  core->overlay_enabled_ = std::make_shared<std::atomic<bool>>(true);

  core->start_hotkeys(app, x_display);
  core->actions_ = std::make_unique<DictationActionQueue>(core->dictation_, app);

  // Four threads for the worker commands, and one more for each download
  // that can run at once: every model downloading leaves the commands their
  // four.
  core->pool_ = std::make_shared<WorkerPool>(4 + kMostDownloadsAtOnce);
  core->commands_ = std::make_unique<CommandSurface>(core->pool_);
  core->add_commands(std::move(app), other_audio_treated);
  return core;
}

void Core::add_commands(std::shared_ptr<AppHandle> app, bool other_audio_treated) {
  CommandSurface& surface = *commands_;
  add_shell_commands(surface, app);
  add_dictation_commands(surface, app, dictation_);
  add_unsent_phrase_commands(surface, unsent_);
  add_engine_commands(surface, engine_);
  add_remote_engine_commands(surface, dictation_, remote_engine_);
  add_model_commands(surface, app);
  add_model_file_commands(surface);
  add_device_commands(surface, device_watch_);
  add_cue_commands(surface,
                   CueCommandParts{cues_, other_audio_treated,
                                   [dictation = dictation_] { return dictation->settings(); }});
  add_hotkey_commands(surface, hotkeys_, app);
  // {"kind": "portal" | "x11" | "none", "trigger": how the desktop triggers
  // the shortcut it bound, or "", "line": the start-up Activity line}.
  surface.add("hotkey_service", Runs::AtOnce, {},
              [service = hotkey_service_, trigger = hotkey_trigger_](const Invocation&) -> CommandResult {
                static constexpr const char* kKinds[] = {"portal", "x11", "none"};
                const std::string keys = trigger ? trigger() : std::string();
                return Json{{"kind", kKinds[static_cast<int>(service)]},
                            {"trigger", keys},
                            {"line", hotkey_service_line(service, keys)}};
              });
  add_update_commands(surface, app, engine_);
}

void Core::queue_action(DictationAction action) {
  if (actions_) actions_->push(action);
}

Core::~Core() {
  shutdown();
  // Not in the exit handler: an update being installed on the pool waits for
  // the restart that follows it. The tasks call into the commands, which go
  // with the core, and may still ask for a cue.
  if (pool_) pool_->stop();
  cue_worker_.stop_and_join();
}

void Core::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  if (dictation_) dictation_->close();
  if (engine_) engine_->shutdown();
  if (remote_engine_) remote_engine_->shutdown();
  // Waits for a key event in progress, such as a continuous-mode start, which
  // the two steps above have ended.
  if (stop_hotkeys_) stop_hotkeys_();
  if (actions_) actions_->stop();
  device_watch_.reset();
  // Phrases still queued are dropped: with the engine gone they could only
  // fail. A job in hand ends quickly, since its server has been killed.
  transcription_worker_.request_stop();
  jobs_.close();
  transcription_worker_.join();
}

}  // namespace deziv
