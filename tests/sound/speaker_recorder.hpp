/*
 * Gathers played sound in memory for a test to examine. The constructor opens the device and
 * starts a thread that appends to one buffer until the destructor stops it; samples() copies that
 * buffer under the mutex, so it can be called while recording goes on. If opening fails no thread
 * starts and samples() stays empty, so error() should be checked first.
 */
#pragma once

// Records what the test PulseAudio daemon's speakers play, through the ALSA
// device "deziv_speakers_monitor" of the harness (or another monitor of it,
// such as "deziv_headphones_monitor"): mono, 16 bits, 48000 Hz.

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace deziv::testing {

class SpeakerRecorder {
 public:
  static constexpr unsigned kRate = 48000;

  explicit SpeakerRecorder(const char* monitor = "deziv_speakers_monitor") {
    int err = snd_pcm_open(&pcm_, monitor, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (err == 0) {
      err = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                               100000);
    }
    if (err < 0) {
      error_ = std::string("couldn't record the speakers: ") + snd_strerror(err);
      return;
    }
    // The thread waits for data before its first read, and a capture stream delivers none until it
    // is started.
    snd_pcm_start(pcm_);
    thread_ = std::thread([this] { run(); });
  }

  ~SpeakerRecorder() {
    stop_ = true;
    // The thread uses pcm_, so it must have ended before the device is closed. Its wait lasts at
    // most 100 ms, which bounds the delay.
    if (thread_.joinable()) thread_.join();
    if (pcm_) snd_pcm_close(pcm_);
  }

  const std::string& error() const { return error_; }

  std::vector<std::int16_t> samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
  }

 private:
  void run() {
    std::vector<std::int16_t> chunk(480);
    while (!stop_) {
      if (snd_pcm_wait(pcm_, 100) < 0) snd_pcm_prepare(pcm_);
      const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, chunk.data(), chunk.size());
      // An overrun: the buffer filled up before it was read. The stream stands still until it is
      // prepared and started again, and the sound in between is missing from the samples.
      if (got == -EPIPE) {
        snd_pcm_prepare(pcm_);
        snd_pcm_start(pcm_);
      }
      // Nothing was read, for example -EAGAIN after a wait without data, and the chunk still holds
      // old samples.
      if (got <= 0) continue;
      std::lock_guard lock(mutex_);
      samples_.insert(samples_.end(), chunk.begin(), chunk.begin() + got);
    }
  }

  snd_pcm_t* pcm_ = nullptr;
  std::string error_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  std::thread thread_;
};

}  // namespace deziv::testing
