#pragma once

// The core's long-lived objects, built in start-up order and torn down by the
// exit handler. Knows nothing of GTK: the shell hands in its application
// handle and routes page invocations to `commands`.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "audio/dictation.hpp"
#include "audio/dictation_actions.hpp"
#include "audio/transcription_job.hpp"
#include "audio/transcription_worker.hpp"
#include "base/stoppable_thread.hpp"
#include "commands/command_surface.hpp"
#include "commands/worker_pool.hpp"
#include "engine/engine.hpp"
#include "lib/hotkey_service.hpp"
#include "sound/device_watch.hpp"

namespace deziv {

class GlobalHotkeys;

class Core {
 public:
  // Start-up steps after the windows exist: the stale-engine sweep, the
  // engine, the cue worker, the shared capture record, the phrase job queue,
  // the dictation controller with its capture threads, the widget switch,
  // the global hotkey (F4) through the desktop's global shortcuts on Wayland
  // or grabbed on `x_display` (the DISPLAY variable when empty) on X11, and
  // every command.
  static std::unique_ptr<Core> create(std::shared_ptr<AppHandle> app,
                                      const std::string& x_display = "");
  // Runs the exit handler if it has not run, then ends and joins the worker
  // threads: the pool's (a download breaks off), then the cue worker.
  ~Core();

  // The exit handler, done within moments whatever is under way: dictation
  // is closed (no start in progress arms the microphone any more, and capture
  // stops), the engine is shut down (a start in progress fails at once, and
  // no whisper-server outlives the program), then the hotkey service is
  // stopped and joined (its handler has nothing left to wait for), the
  // device watch is stopped, and the phrases not sent yet are dropped.
  void shutdown();

  const std::shared_ptr<Dictation>& dictation() const { return dictation_; }
  // An action asked for by a launch of the program; carried out in turn on a
  // thread of its own. Dropped once the exit handler has run.
  void queue_action(DictationAction action);
  // The user's switch for the status widget (tray item "Status widget").
  const std::shared_ptr<std::atomic<bool>>& overlay_enabled() const { return overlay_enabled_; }
  CommandSurface& commands() { return *commands_; }

 private:
  Core() = default;
  // The hotkey service this desktop allows (the global shortcuts portal, the
  // X11 grab on `x_display`, or none), with the start-up hotkey, and the
  // Activity line that says which.
  void start_hotkeys(const std::shared_ptr<AppHandle>& app, const std::string& x_display);
  // Every command of the program, subsystem by subsystem.
  void add_commands(std::shared_ptr<AppHandle> app, bool other_audio_treated);

  std::shared_ptr<Engine> engine_;
  std::shared_ptr<RemoteEngine> remote_engine_;
  std::shared_ptr<CueSender> cues_;
  std::shared_ptr<Dictation> dictation_;
  std::shared_ptr<std::atomic<bool>> overlay_enabled_;
  std::shared_ptr<WorkerPool> pool_;
  std::shared_ptr<GlobalHotkeys> hotkeys_;
  std::function<void()> stop_hotkeys_;
  // Which service serves the hotkey, and how the desktop says it is
  // triggered (for the settings page; empty where the program grabs the
  // key itself).
  HotkeyService hotkey_service_ = HotkeyService::None;
  std::function<std::string()> hotkey_trigger_;
  std::unique_ptr<DictationActionQueue> actions_;
  Sender<TranscriptionJob> jobs_;  // kept to close the queue at exit
  StoppableThread transcription_worker_;
  // What the kept-phrase commands work with, beside the worker.
  UnsentPhraseParts unsent_;
  StoppableThread cue_worker_;
  std::unique_ptr<CommandSurface> commands_;
  // Tells the pages when a microphone or an output comes or goes.
  std::shared_ptr<DeviceWatch> device_watch_;
  bool shut_down_ = false;
};

}  // namespace deziv
