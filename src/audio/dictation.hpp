#pragma once

// The dictation controller: the one object that decides whether dictation is
// on. It owns the live settings and the armed and recording flags (in the
// record it shares with the capture threads), starts the engine before the
// microphone, acts on the global hotkey by mode, switches dictation off when
// the engine ends by itself, tells the cue worker about every change of the
// dictation state and sends the status after it.
//
// Every method may be called from any thread: the commands call it on the
// main loop and the worker pool, the hotkey on the hotkey service's thread,
// the engine's exit on the engine's watch thread.

#include <memory>
#include <mutex>
#include <string>

#include "audio/capture.hpp"
#include "audio/capture_shared.hpp"
#include "audio/remote_engine.hpp"
#include "base/result.hpp"
#include "commands/app_handle.hpp"
#include "commands/global_hotkeys.hpp"
#include "engine/speech_engine.hpp"
#include "playback/cue_request.hpp"
#include "settings/config.hpp"
#include "settings/status.hpp"

namespace deziv {

class Dictation : public std::enable_shared_from_this<Dictation> {
 public:
  // `engine`, `cues` and `remote` may be null (no engine: it never runs; no
  // cues: none are played; no remote engine: the settings' choice of it
  // fails to start). From here on an engine that ends by itself switches
  // dictation off; the engine holds the controller weakly.
  static std::shared_ptr<Dictation> create(std::shared_ptr<AppHandle> app,
                                           std::shared_ptr<SpeechEngine> engine,
                                           std::shared_ptr<CaptureShared> shared,
                                           std::shared_ptr<CueSender> cues,
                                           std::shared_ptr<Capture> capture,
                                           std::shared_ptr<RemoteEngine> remote = nullptr);
  Dictation(const Dictation&) = delete;
  Dictation& operator=(const Dictation&) = delete;

  // Switches dictation on, as the power button and the hotkey in continuous
  // mode do: the engine (see start_selected_engine), then the microphone.
  // Blocks until both are ready or one has failed; the error is the first
  // failing step's text.
  Result<void> start();

  // Opens the microphone (see Capture::start), sets `armed`, tells the cue
  // worker and sends the status. Succeeds at once when already armed. On
  // failure nothing changes and no status is sent.
  Result<void> arm();

  // Disarms: ends the typing of a text in progress (the rest is not typed),
  // stops the capture threads (a phrase being collected is dropped), clears
  // the flags, lets the cue worker play the stop cue and returns once it has
  // been heard (or has failed), then sends the status. Does not wait for the
  // typing thread.
  void stop();

  // The engine part of start(). With the local engine: checks that the
  // engine can be started, picks the selected model, or the first downloaded
  // one when the selected model is not on disk (and makes that the selected
  // model), and starts the engine with it. With the remote one: no local
  // server and no model; the server must take half a second of silence.
  // Blocks until the engine answers or the start fails.
  Result<void> start_selected_engine();

  // test_remote_engine: the remote server of the settings, whichever engine
  // they choose; the status goes out after it.
  RemoteCheck test_remote_engine();

  // At exit: from now on nothing arms dictation (a start in progress fails
  // instead of opening the microphone) and nothing is typed, and dictation
  // is disarmed.
  void close();

  // start_engine: starts the engine with a downloaded model, makes it the
  // selected model and sends the status.
  Result<void> start_engine(const std::string& model_id);
  // stop_engine: disarms, shuts the engine down (and ends a remote request
  // under way) and sends the status.
  void stop_engine();

  // No effect unless armed.
  void set_recording(bool active);
  void toggle_recording();

  // One press or release of the global hotkey: push-to-talk records while
  // the key is held, toggle starts and ends a phrase on each press,
  // continuous switches dictation itself on and off. The mode is read at
  // each event. A continuous start blocks the caller until the engine is
  // ready; its failure goes out as a log line, since nobody waits for an
  // answer.
  void on_hotkey(KeyState state);

  bool armed() const { return shared_->armed; }
  Config settings() const { return shared_->settings_copy(); }
  // Replaces the live settings; a different input device makes the capture
  // thread reopen the microphone.
  void set_config(Config config);

  StatusSnapshot status_snapshot() const;
  // Sends "voice://status" and updates the widget's visibility.
  void emit_status();

  const std::shared_ptr<CaptureShared>& shared() const { return shared_; }
  const std::shared_ptr<AudioInput>& input() const { return capture_->input(); }

 private:
  Dictation(std::shared_ptr<AppHandle> app, std::shared_ptr<SpeechEngine> engine,
            std::shared_ptr<CaptureShared> shared, std::shared_ptr<CueSender> cues,
            std::shared_ptr<Capture> capture, std::shared_ptr<RemoteEngine> remote);

  // The local half of start_selected_engine.
  Result<void> start_local_engine();
  void select_model(const std::string& id);
  // Sends the cue worker the current dictation state and cue settings.
  void notify_cues();
  // The engine ended by itself: the status goes out first, since disarming
  // waits for the stop cue.
  void on_engine_exit();

  std::shared_ptr<AppHandle> app_;
  std::shared_ptr<SpeechEngine> engine_;
  std::shared_ptr<CaptureShared> shared_;
  std::shared_ptr<CueSender> cues_;
  std::shared_ptr<Capture> capture_;
  std::shared_ptr<RemoteEngine> remote_;
  // Held from opening the microphone to setting `armed`, so that an arming
  // and a disarming wait for each other.
  std::mutex arming_mutex_;
  bool closed_ = false;  // guarded by arming_mutex_
  // Every change of armed or recording is one step under this lock, so a
  // recording switch never lands after a disarm has cleared the flags. Never
  // held across a call: the main loop takes it for ptt_set.
  std::mutex flags_mutex_;
};

}  // namespace deziv
