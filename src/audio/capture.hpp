#pragma once

// The dictation object: arms and disarms the microphone, owns the live
// settings and the flags the status reports, and tells the cue worker about
// every change of the dictation state.

#include <memory>
#include <mutex>

#include "audio/capture_shared.hpp"
#include "audio/transcription_job.hpp"
#include "base/channel.hpp"
#include "commands/app_handle.hpp"
#include "playback/cue_request.hpp"
#include "settings/status.hpp"

namespace deziv {

class Engine;

class Capture {
 public:
  Capture(std::shared_ptr<AppHandle> app, std::shared_ptr<Engine> engine,
          std::shared_ptr<CaptureShared> shared, Sender<TranscriptionJob> jobs,
          std::shared_ptr<CueSender> cues);
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Disarms: clears the flags, lets the cue worker play the stop cue and
  // returns once it has been heard (or has failed), then emits the status.
  void stop();

  // No effect unless armed.
  void set_recording(bool active);
  void toggle_recording();

  Config settings() const { return shared_->settings_copy(); }
  // Replaces the live settings; a different input device makes the capture
  // thread reopen the microphone.
  void set_config(Config config);

  // Sends the cue worker the current dictation state and cue settings.
  void notify_cues();

  StatusSnapshot status_snapshot() const;
  // Sends "voice://status" and updates the widget's visibility.
  void emit_status();

  const std::shared_ptr<CaptureShared>& shared() const { return shared_; }
  const std::shared_ptr<CueSender>& cues() const { return cues_; }

 private:
  std::shared_ptr<AppHandle> app_;
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<CaptureShared> shared_;
  std::mutex jobs_mutex_;
  Sender<TranscriptionJob> jobs_;
  std::shared_ptr<CueSender> cues_;
};

}  // namespace deziv
