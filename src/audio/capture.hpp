#pragma once

// The microphone's two threads for one arming, and the hand-off of the
// phrases they cut to the transcription queue. Whether dictation is armed,
// what the user hears and what the pages show is the dictation controller's
// business (dictation.hpp); this object only runs and stops the threads.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "audio/capture_shared.hpp"
#include "audio/transcription_job.hpp"
#include "base/channel.hpp"
#include "base/event_sink.hpp"
#include "base/stoppable_thread.hpp"
#include "sound/audio_input.hpp"

namespace deziv {

inline constexpr auto kStartTimeout = std::chrono::seconds(5);

class Capture {
 public:
  Capture(std::shared_ptr<EventSink> events, std::shared_ptr<CaptureShared> shared,
          Sender<TranscriptionJob> jobs, std::shared_ptr<AudioInput> input);
  // Stops the threads, if any.
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Opens the microphone on the capture thread, waits up to 5 s for it and
  // starts the processing thread. Succeeds at once when the threads run
  // already. On failure no thread is left and the error is the user-facing
  // text.
  Result<void> start();

  // Stops and joins both threads; a phrase being collected is dropped.
  void stop();

  const std::shared_ptr<AudioInput>& input() const { return input_; }

 private:
  // The threads of one arming.
  struct Worker {
    StoppableThread capture;
    StoppableThread processing;
    void join();
  };

  std::shared_ptr<EventSink> events_;
  std::shared_ptr<CaptureShared> shared_;
  std::mutex jobs_mutex_;
  Sender<TranscriptionJob> jobs_;
  std::shared_ptr<AudioInput> input_;
  // Held for the whole of start(), so starts and stops wait for each other.
  std::mutex worker_mutex_;
  std::optional<Worker> worker_;
};

}  // namespace deziv
