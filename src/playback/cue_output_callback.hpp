#pragma once

// The data callback of the cue output stream: silence, except while a queued
// cue is being copied out. It runs on the audio thread, so it only copies and
// converts samples: no decoding, no locks, no allocation.

#include <atomic>
#include <cstdint>
#include <memory>

#include "playback/queued_sound.hpp"
#include "playback/sound_queue.hpp"
#include "sound/audio_output.hpp"

namespace deziv {

using SoundSender = SoundQueueSender<std::shared_ptr<QueuedSound>>;
using SoundReceiver = SoundQueueReceiver<std::shared_ptr<QueuedSound>>;

// Assumed latency when the layer cannot tell when a buffer will be heard.
inline constexpr std::uint64_t kDefaultLatencyUs = 150'000;
// Bounds of the drain estimate: how long to wait after the last sample was
// handed over before the cue has certainly been heard.
inline constexpr std::uint64_t kMinDrainUs = 150'000;
inline constexpr std::uint64_t kMaxDrainUs = 2'000'000;

class CueOutputCallback {
 public:
  CueOutputCallback(SoundReceiver sounds, std::uint32_t sample_rate, std::uint16_t channels,
                    std::shared_ptr<std::atomic<std::uint64_t>> drain_estimate_us);

  void operator()(const OutputBuffer& buffer);

 private:
  SoundReceiver sounds_;
  std::shared_ptr<QueuedSound> current_;
  std::size_t position_ = 0;
  double samples_per_second_;
  std::shared_ptr<std::atomic<std::uint64_t>> drain_estimate_us_;
};

}  // namespace deziv
