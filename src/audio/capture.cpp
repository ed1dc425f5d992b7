#include "audio/capture.hpp"

#include "audio/dictation_status.hpp"

namespace deziv {

Capture::Capture(std::shared_ptr<AppHandle> app, std::shared_ptr<Engine> engine,
                 std::shared_ptr<CaptureShared> shared, Sender<TranscriptionJob> jobs,
                 std::shared_ptr<CueSender> cues)
    : app_(std::move(app)),
      engine_(std::move(engine)),
      shared_(std::move(shared)),
      jobs_(std::move(jobs)),
      cues_(std::move(cues)) {}

void Capture::stop() {
  shared_->armed = false;
  shared_->recording = false;
  notify_cues();

  auto [reply, waiter] = make_oneshot<std::monostate>();
  if (cues_ && cues_->send(CueSync{std::move(reply)})) {
    waiter.wait();
  }
  emit_status();
}

void Capture::set_recording(bool active) {
  if (!shared_->armed) return;
  shared_->recording = active;
  notify_cues();
  emit_status();
}

void Capture::toggle_recording() {
  if (!shared_->armed) return;
  shared_->recording = !shared_->recording;
  notify_cues();
  emit_status();
}

void Capture::set_config(Config config) {
  {
    std::lock_guard lock(shared_->settings_mutex);
    if (config.device != shared_->settings.device) ++shared_->device_generation;
    shared_->settings = std::move(config);
  }
  notify_cues();
}

void Capture::notify_cues() {
  if (!cues_) return;
  // The settings lock stays held until the request is queued, so requests
  // reach the worker in the order the state changed.
  std::lock_guard lock(shared_->settings_mutex);
  const Config& settings = shared_->settings;
  CueStateChanged request;
  request.active = settings.mode == Mode::Continuous ? shared_->armed.load()
                                                     : shared_->recording.load();
  request.play_cues = settings.play_cues;
  request.volume = settings.cue_volume;
  request.style = settings.cue_sound;
  request.device = settings.cue_device;
  request.ducking = settings.ducking;
  cues_->send(std::move(request));
}

StatusSnapshot Capture::status_snapshot() const {
  return dictation_status(*shared_, engine_.get());
}

void Capture::emit_status() { emit_dictation_status(*app_, *shared_, engine_.get()); }

}  // namespace deziv
