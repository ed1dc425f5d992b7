/*
 * Switches dictation on and off by driving the engine, the microphone capture and the cue worker
 * in a fixed order. A start runs the selected engine first, then arms the microphone; a stop
 * reverses the arming and waits for the cue worker. The armed and recording flags live in the
 * shared record, and a change to them is followed by a request to the cue worker and a status
 * event. Hotkey events, an engine exit and settings changes all end up in these same steps.
 */
#include "audio/dictation.hpp"

#include <variant>

#include "audio/dictation_status.hpp"
#include "models/catalog.hpp"

namespace deziv {
namespace {

constexpr const char* kQuitting = "Zelvik Deziv is quitting.";
constexpr const char* kNoRemoteEngine = "This build can't use a speech server on another machine.";
constexpr const char* kEngineEndedWhileStarting =
    "The speech engine stopped while dictation was starting — try again.";

Error missing_engine() {
  return Error{std::string("Transcription engine is missing. Reinstall Zelvik Deziv (or run `") +
               kEngineFetchCommand + "` in dev)."};
}

}  // namespace

std::shared_ptr<Dictation> Dictation::create(std::shared_ptr<AppHandle> app,
                                             std::shared_ptr<SpeechEngine> engine,
                                             std::shared_ptr<CaptureShared> shared,
                                             std::shared_ptr<CueSender> cues,
                                             std::shared_ptr<Capture> capture,
                                             std::shared_ptr<RemoteEngine> remote) {
  // The constructor is private, which std::make_shared could not reach, hence the plain new.
  std::shared_ptr<Dictation> dictation(new Dictation(std::move(app), std::move(engine),
                                                     std::move(shared), std::move(cues),
                                                     std::move(capture), std::move(remote)));
  if (dictation->engine_) {
    // The listener is set only now because a weak pointer needs the owning shared pointer to
    // exist. Capturing a strong one would form a cycle, as the controller already owns the engine,
    // and neither would be freed.
    dictation->engine_->set_exit_listener([weak = std::weak_ptr<Dictation>(dictation)] {
      if (auto dictation = weak.lock()) dictation->on_engine_exit();
    });
  }
  return dictation;
}

Dictation::Dictation(std::shared_ptr<AppHandle> app, std::shared_ptr<SpeechEngine> engine,
                     std::shared_ptr<CaptureShared> shared, std::shared_ptr<CueSender> cues,
                     std::shared_ptr<Capture> capture, std::shared_ptr<RemoteEngine> remote)
    : app_(std::move(app)),
      engine_(std::move(engine)),
      shared_(std::move(shared)),
      cues_(std::move(cues)),
      capture_(std::move(capture)),
      remote_(std::move(remote)) {}

Result<void> Dictation::start() {
  if (auto started = start_selected_engine(); !started) return started;
  if (auto armed = arm(); !armed) return armed;
  // A server that ended between its start and the arming has switched
  // nothing off: dictation is on only with a server to take its phrases.
  // (A remote server's phrases wait for it instead: they are kept when it
  // fails them.)
  if (!shared_->started_remote && !engine_->is_running()) {
    stop();
    return fail(kEngineEndedWhileStarting);
  }
  return {};
}

Result<void> Dictation::start_selected_engine() {
  if (settings().engine_location == EngineLocation::Remote) {
    if (!remote_) return fail(kNoRemoteEngine);
    const RemoteCheck check = remote_->check(settings());
    if (!check.ok) {
      // The engine may have counted as running until this check.
      emit_status();
      return fail(check.detail);
    }
    shared_->started_remote = true;
    return {};
  }
  if (auto started = start_local_engine(); !started) return started;
  // After a successful start a false value implies that engine_ is set, because the local start
  // fails without one. start() relies on this when it asks engine_ whether it is still running.
  shared_->started_remote = false;
  return {};
}

RemoteCheck Dictation::test_remote_engine() {
  RemoteCheck check;
  if (!remote_) {
    check.detail = kNoRemoteEngine;
  } else {
    check = remote_->check(settings());
  }
  emit_status();
  return check;
}

Result<void> Dictation::start_local_engine() {
  if (!engine_ || !engine_->binary_present()) return missing_engine();
  std::string model_id = settings().model_id;
  auto path = model_path(model_id);
  if (!path) return Error{path.error()};

  // A missing file is not yet a failure: the first downloaded model takes its place, and the start
  // fails only when there is none.
  if (!model_file_exists(path.value())) {
    const ModelEntry* fallback = nullptr;
    if (auto dir = models_dir()) fallback = first_downloaded_model(dir.value());
    if (!fallback) {
      return fail("Model '" + model_id +
                  "' isn't downloaded yet — pick a model and download it first.");
    }
    path = model_path(fallback->id);
    if (!path) return Error{path.error()};
    model_id = std::string(fallback->id);
    // The live settings change before the engine starts, so the fallback stays selected even if
    // that start fails.
    select_model(model_id);
  }
  return engine_->start(path.value(), model_id);
}

Result<void> Dictation::arm() {
  {
    std::lock_guard lock(arming_mutex_);
    // Checked under the lock that stays held while the microphone opens: close() either sets
    // closed_ first and this fails, or waits for the arming to finish and then disarms it.
    if (closed_) return fail(kQuitting);
    if (shared_->armed) return {};
    if (auto started = capture_->start(); !started) return started;
    std::lock_guard flags(flags_mutex_);
    shared_->armed = true;
  }
  notify_cues();
  emit_status();
  return {};
}

void Dictation::stop() {
  // Before the threads are joined and the stop cue is heard, which take
  // their time: the keys stop at once.
  shared_->typing.stop_typing();
  {
    std::lock_guard lock(arming_mutex_);
    capture_->stop();
    std::lock_guard flags(flags_mutex_);
    shared_->armed = false;
    shared_->recording = false;
  }
  notify_cues();

  // The sync request is queued behind the state change just sent, so its answer comes once the
  // worker has dealt with the stop. If the request can't be sent there is nothing to wait for.
  auto [reply, waiter] = make_oneshot<std::monostate>();
  if (cues_ && cues_->send(CueSync{std::move(reply)})) {
    waiter.wait();
  }
  emit_status();
}

void Dictation::close() {
  {
    std::lock_guard lock(arming_mutex_);
    // Set before stop() runs, so that no arming can slip in after the disarm. The lock is released
    // in between because stop() takes the same non-recursive mutex.
    closed_ = true;
  }
  shared_->typing.close();
  stop();
}

Result<void> Dictation::start_engine(const std::string& model_id) {
  auto path = model_path(model_id);
  if (!path) return Error{path.error()};
  // Unlike start_local_engine, this never falls back to another model: the caller named one, so a
  // missing file is an error.
  if (!model_file_exists(path.value())) {
    return fail("Model '" + model_id + "' isn't downloaded yet.");
  }
  if (!engine_) return missing_engine();
  if (auto started = engine_->start(path.value(), model_id); !started) return started;
  // The model becomes the selected one only after the engine has started with it; a failed start
  // leaves the settings as they were.
  select_model(model_id);
  emit_status();
  return {};
}

void Dictation::stop_engine() {
  // Disarming comes first, so capture has ended before the engine that would take its phrases goes
  // away.
  stop();
  if (engine_) engine_->shutdown();
  if (remote_) remote_->shutdown();
  emit_status();
}

void Dictation::set_recording(bool active) {
  {
    std::lock_guard flags(flags_mutex_);
    if (!shared_->armed) return;
    shared_->recording = active;
  }
  notify_cues();
  emit_status();
}

void Dictation::toggle_recording() {
  {
    std::lock_guard flags(flags_mutex_);
    if (!shared_->armed) return;
    // Reading and flipping are one step under the lock, so two toggles arriving together cancel
    // out instead of both writing the same value.
    shared_->recording = !shared_->recording;
  }
  notify_cues();
  emit_status();
}

void Dictation::on_hotkey(KeyState state) {
  const bool pressed = state == KeyState::Pressed;
  // A release counts only in push-to-talk. The other modes act on the press alone, so a full
  // stroke switches once rather than on and straight off again.
  switch (settings().mode) {
    case Mode::PushToTalk:
      set_recording(pressed);
      return;
    case Mode::Toggle:
      if (pressed) toggle_recording();
      return;
    case Mode::Continuous:
      if (!pressed) return;
      if (armed()) {
        stop();
        return;
      }
      if (auto started = start(); !started) app_->log(started.error());
      return;
  }
}

void Dictation::set_config(Config config) {
  {
    std::lock_guard lock(shared_->settings_mutex);
    // Compared before the move below overwrites the old device name. Other changes, such as a new
    // cue volume, leave the generation alone and so don't ask for the microphone to be reopened.
    if (config.device != shared_->settings.device) ++shared_->device_generation;
    shared_->settings = std::move(config);
  }
  // notify_cues takes settings_mutex itself, so the scope above has to end first.
  notify_cues();
}

void Dictation::select_model(const std::string& id) {
  Config config = settings();
  config.model_id = id;
  set_config(std::move(config));
}

void Dictation::notify_cues() {
  if (!cues_) return;
  // The settings lock stays held until the request is queued, so requests
  // reach the worker in the order the state changed.
  std::lock_guard lock(shared_->settings_mutex);
  const Config& settings = shared_->settings;
  CueStateChanged request;
  // What counts as active depends on the mode: armed with no phrase being recorded is active in
  // continuous mode, but inactive in push-to-talk and toggle.
  request.active = settings.mode == Mode::Continuous ? shared_->armed.load()
                                                     : shared_->recording.load();
  request.play_cues = settings.play_cues;
  request.volume = settings.cue_volume;
  request.style = settings.cue_sound;
  request.device = settings.cue_device;
  request.ducking = settings.ducking;
  cues_->send(std::move(request));
}

StatusSnapshot Dictation::status_snapshot() const {
  return dictation_status(*shared_, engine_.get(), remote_.get());
}

void Dictation::emit_status() {
  emit_dictation_status(*app_, *shared_, engine_.get(), remote_.get());
}

void Dictation::on_engine_exit() {
  emit_status();
  if (armed()) stop();
}

}  // namespace deziv
