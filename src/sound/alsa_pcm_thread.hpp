#pragma once

// The thread behind an ALSA stream in either direction: it waits for the
// device, moves one period at a time between the device and the stream's
// callback, recovers from overruns, underruns and suspends in place, and
// reports a device that went away once, through the failure callback, after
// which it moves nothing more.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sound/alsa_pcm.hpp"
#include "sound/alsa_preferred_format.hpp"

namespace deziv {

// How a stream wants the device set up. The buffer and period times are
// requests; the device picks the nearest it supports.
struct AlsaStreamSetup {
  StreamFormat format;
  unsigned buffer_time_us = 100'000;
  unsigned period_time_us = 25'000;
};

class AlsaPcmThread {
 public:
  // Runs on the thread once per period with the period's interleaved
  // samples: for playback it fills them before they are written, for capture
  // it reads them after they have arrived. `pcm` is there for queries such as
  // the delay.
  using PeriodCallback = std::function<void(snd_pcm_t* pcm, void* period, std::size_t samples)>;
  using FailureCallback = std::function<void(const std::string& message)>;

  // Opens `device`, configures it and starts the thread (capture starts
  // recording at once; playback starts once its buffer is full).
  static Result<std::unique_ptr<AlsaPcmThread>> open(const std::string& device,
                                                     snd_pcm_stream_t direction,
                                                     const AlsaStreamSetup& setup,
                                                     PeriodCallback on_period,
                                                     FailureCallback on_failure);

  // Stops the thread and the device.
  ~AlsaPcmThread();
  AlsaPcmThread(const AlsaPcmThread&) = delete;
  AlsaPcmThread& operator=(const AlsaPcmThread&) = delete;

 private:
  AlsaPcmThread(AlsaPcm pcm, std::string device, snd_pcm_stream_t direction,
                const StreamFormat& format, snd_pcm_uframes_t period_frames,
                PeriodCallback on_period, FailureCallback on_failure);

  void run();
  // Moves one period; false after a fatal error.
  bool transfer_period();
  // Reads or writes up to `frames` frames at `data`, waiting while the
  // device is not ready: how many moved, or the ALSA error.
  snd_pcm_sframes_t transfer_frames(unsigned char* data, snd_pcm_uframes_t frames);
  // Handles a failed ALSA call: true when the stream can go on.
  bool recover(int err, const std::string& during);
  // Prepares the device again after an xrun or a failed resume.
  int restart();
  void report_failure(const std::string& message);

  AlsaPcm pcm_;
  std::string device_;
  snd_pcm_stream_t direction_;
  std::string noun_;
  snd_pcm_uframes_t period_frames_;
  std::size_t samples_per_period_;
  std::size_t bytes_per_frame_;
  std::vector<unsigned char> period_;
  PeriodCallback on_period_;
  FailureCallback on_failure_;
  int recoveries_in_a_row_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Opens a stream of the audio layer (an OutputStream or an InputStream) that
// is nothing but its thread: destroying it stops the thread and the device.
template <typename Stream>
Result<std::unique_ptr<Stream>> open_alsa_stream(const std::string& device,
                                                 snd_pcm_stream_t direction,
                                                 const AlsaStreamSetup& setup,
                                                 AlsaPcmThread::PeriodCallback on_period,
                                                 AlsaPcmThread::FailureCallback on_failure) {
  class ThreadStream : public Stream {
   public:
    explicit ThreadStream(std::unique_ptr<AlsaPcmThread> thread) : thread_(std::move(thread)) {}

   private:
    std::unique_ptr<AlsaPcmThread> thread_;
  };
  auto thread =
      AlsaPcmThread::open(device, direction, setup, std::move(on_period), std::move(on_failure));
  if (!thread) return Error{thread.error()};
  return std::unique_ptr<Stream>(new ThreadStream(std::move(thread).value()));
}

}  // namespace deziv
