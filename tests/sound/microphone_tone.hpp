#pragma once

// Plays a steady tone at half of full scale into a microphone of the test
// PulseAudio daemon, through the harness's ALSA device "deziv_mic_feed" (or
// another feed of it, such as "deziv_headset_feed"): mono, 16 bits,
// 48000 Hz.

#include <alsa/asoundlib.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace deziv::testing {

class MicrophoneTone {
 public:
  static constexpr unsigned kRate = 48000;
  static constexpr double kDefaultHz = 440;

  explicit MicrophoneTone(const char* feed = "deziv_mic_feed", double hz = kDefaultHz) : hz_(hz) {
    int err = snd_pcm_open(&pcm_, feed, SND_PCM_STREAM_PLAYBACK, 0);
    if (err == 0) {
      err = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                               100000);
    }
    if (err < 0) {
      error_ = std::string("couldn't play into the microphone: ") + snd_strerror(err);
      return;
    }
    thread_ = std::thread([this] { run(); });
  }
  ~MicrophoneTone() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (pcm_) snd_pcm_close(pcm_);
  }

  const std::string& error() const { return error_; }

 private:
  void run() {
    std::vector<std::int16_t> period(480);
    std::size_t t = 0;
    while (!stop_) {
      for (auto& sample : period) {
        sample = static_cast<std::int16_t>(
            16384 * std::sin(2 * std::numbers::pi * hz_ * static_cast<double>(t++) / kRate));
      }
      const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, period.data(), period.size());
      if (written < 0) snd_pcm_recover(pcm_, static_cast<int>(written), 1);
    }
  }

  double hz_;
  snd_pcm_t* pcm_ = nullptr;
  std::string error_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace deziv::testing
