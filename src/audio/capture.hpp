#pragma once

// The dictation object: arms and disarms the microphone, owns the live
// settings and the flags the status reports, and tells the cue worker about
// every change of the dictation state.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/capture_shared.hpp"
#include "audio/transcription_job.hpp"
#include "base/channel.hpp"
#include "commands/app_handle.hpp"
#include "playback/cue_request.hpp"
#include "settings/status.hpp"
#include "sound/audio_input.hpp"

namespace deziv {

class Engine;

inline constexpr auto kStartTimeout = std::chrono::seconds(5);

class Capture {
 public:
  Capture(std::shared_ptr<AppHandle> app, std::shared_ptr<Engine> engine,
          std::shared_ptr<CaptureShared> shared, Sender<TranscriptionJob> jobs,
          std::shared_ptr<CueSender> cues, std::shared_ptr<AudioInput> input);
  // Stops the dictation threads, if any, without waiting for a cue.
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Arms: opens the microphone on the capture thread, waits up to 5 s for it,
  // starts the processing thread. Succeeds at once when already armed. On
  // failure no thread is left and the error is the user-facing text.
  Result<void> start();

  // Disarms: stops and joins both dictation threads (a phrase being
  // collected is dropped), clears the flags, lets the cue worker play the
  // stop cue and returns once it has been heard (or has failed), then emits
  // the status.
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
  const std::shared_ptr<AudioInput>& input() const { return input_; }

 private:
  // The threads of one arming.
  struct Worker {
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread capture;
    std::thread processing;
    void join();
  };

  std::shared_ptr<AppHandle> app_;
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<CaptureShared> shared_;
  std::mutex jobs_mutex_;
  Sender<TranscriptionJob> jobs_;
  std::shared_ptr<CueSender> cues_;
  std::shared_ptr<AudioInput> input_;
  // Held for the whole of start(), so starts and stops wait for each other.
  std::mutex worker_mutex_;
  std::optional<Worker> worker_;
};

}  // namespace deziv
