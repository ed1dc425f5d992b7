#include "audio/capture.hpp"

#include <system_error>

#include "audio/capture_thread.hpp"
#include "audio/dictation_status.hpp"
#include "audio/processing_thread.hpp"

namespace deziv {

Capture::Capture(std::shared_ptr<AppHandle> app, std::shared_ptr<Engine> engine,
                 std::shared_ptr<CaptureShared> shared, Sender<TranscriptionJob> jobs,
                 std::shared_ptr<CueSender> cues, std::shared_ptr<AudioInput> input)
    : app_(std::move(app)),
      engine_(std::move(engine)),
      shared_(std::move(shared)),
      jobs_(std::move(jobs)),
      cues_(std::move(cues)),
      input_(std::move(input)) {}

Capture::~Capture() {
  std::optional<Worker> worker;
  {
    std::lock_guard lock(worker_mutex_);
    worker.swap(worker_);
  }
  if (worker) worker->join();
}

void Capture::Worker::join() {
  capture.request_stop();
  processing.request_stop();
  // The capture thread first: it drops the stream and its end of the chunk
  // queue, which also ends the processing thread.
  capture.join();
  processing.join();
}

Result<void> Capture::start() {
  {
    std::lock_guard slot(worker_mutex_);
    if (worker_) return {};

    auto [chunk_sender, chunk_receiver] = make_channel<AudioChunk>();
    auto [ready_sender, ready_receiver] = make_oneshot<CaptureReady>();
    shared_->stream_error = false;

    Worker worker;
    try {
      worker.capture = StoppableThread(
          run_capture_thread, CaptureThreadParts{std::move(chunk_sender), std::move(ready_sender),
                                                 shared_, app_, input_});
    } catch (const std::system_error& error) {
      return fail(std::string("couldn't start the microphone thread: ") + error.what());
    }

    std::optional<CaptureReady> ready = ready_receiver.wait_for(kStartTimeout);
    if (!ready || !ready->ok()) {
      worker.join();
      if (!ready) return fail("Microphone failed to start in time.");
      return Error{ready->error()};
    }

    Sender<TranscriptionJob> jobs;
    {
      std::lock_guard lock(jobs_mutex_);
      jobs = jobs_;
    }
    try {
      worker.processing = StoppableThread(
          run_processing_thread,
          ProcessingThreadParts{std::move(chunk_receiver), shared_, app_, std::move(jobs)});
    } catch (const std::system_error& error) {
      worker.join();
      return fail(std::string("couldn't start the processing thread: ") + error.what());
    }
    worker_ = std::move(worker);
  }

  shared_->armed = true;
  notify_cues();
  emit_status();
  return {};
}

void Capture::stop() {
  std::optional<Worker> worker;
  {
    std::lock_guard lock(worker_mutex_);
    worker.swap(worker_);
  }
  if (worker) worker->join();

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
