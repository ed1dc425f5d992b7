/*
 * Starts and stops the pair of threads that turn microphone sound into transcription jobs. start()
 * creates a chunk queue between them and a one-shot channel on which the capture thread reports
 * that the stream is open or why it is not. The processing thread starts only after a good report,
 * and the pair is stored only once both run, so a failed start can simply be tried again.
 */
#include "audio/capture.hpp"

#include <system_error>

#include "audio/capture_thread.hpp"
#include "audio/processing_thread.hpp"

namespace deziv {

Capture::Capture(std::shared_ptr<EventSink> events, std::shared_ptr<CaptureShared> shared,
                 Sender<TranscriptionJob> jobs, std::shared_ptr<AudioInput> input)
    : events_(std::move(events)),
      shared_(std::move(shared)),
      jobs_(std::move(jobs)),
      input_(std::move(input)) {}

Capture::~Capture() { stop(); }

// Both are asked to stop before either is waited for, so they wind down side by side.
void Capture::Worker::join() {
  capture.request_stop();
  processing.request_stop();
  // The capture thread first: it drops the stream and its end of the chunk
  // queue, which also ends the processing thread.
  capture.join();
  processing.join();
}

Result<void> Capture::start() {
  std::lock_guard slot(worker_mutex_);
  if (worker_) return {};

  auto [chunk_sender, chunk_receiver] = make_channel<AudioChunk>();
  auto [ready_sender, ready_receiver] = make_oneshot<CaptureReady>();
  shared_->stream_error = false;

  Worker worker;
  try {
    worker.capture = StoppableThread(
        run_capture_thread, CaptureThreadParts{std::move(chunk_sender), std::move(ready_sender),
                                               shared_, events_, input_});
  } catch (const std::system_error& error) {
    return fail(std::string("couldn't start the microphone thread: ") + error.what());
  }

  std::optional<CaptureReady> ready = ready_receiver.wait_for(kStartTimeout);
  if (!ready || !ready->ok()) {
    // The processing thread has not been started yet, so this in effect waits for the capture
    // thread alone.
    worker.join();
    if (!ready) return fail("Microphone failed to start in time.");
    return Error{ready->error()};
  }

  // Each arming gets its own copy of the sender; the member stays usable for the next start.
  Sender<TranscriptionJob> jobs;
  {
    std::lock_guard lock(jobs_mutex_);
    jobs = jobs_;
  }
  try {
    worker.processing = StoppableThread(
        run_processing_thread,
        ProcessingThreadParts{std::move(chunk_receiver), shared_, events_, std::move(jobs)});
  } catch (const std::system_error& error) {
    worker.join();
    return fail(std::string("couldn't start the processing thread: ") + error.what());
  }
  worker_ = std::move(worker);
  return {};
}

// Waits for a start() in progress, then takes the pair out under the lock, so a second call finds
// nothing to join. The joining itself happens with the lock released.
void Capture::stop() {
  std::optional<Worker> worker;
  {
    std::lock_guard lock(worker_mutex_);
    worker.swap(worker_);
  }
  if (worker) worker->join();
}

}  // namespace deziv
