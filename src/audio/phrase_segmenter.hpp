#pragma once

// Cuts the chunks of one arming into phrases. In push-to-talk and toggle mode
// a phrase is what arrived while recording; in continuous mode a loud chunk
// opens a phrase and a pause of silenceMs closes it. Phrases long enough to
// matter and louder than the silence floor go on the job queue, with the
// length of their voiced audio; nothing is lost when a phrase is cut at its
// length limit, the next chunk simply starts the next phrase.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/transcription_job.hpp"
#include "base/channel.hpp"
#include "commands/app_handle.hpp"
#include "settings/config.hpp"

namespace deziv {

inline constexpr float kLevelGain = 8.0f;
inline constexpr std::uint32_t kContinuousMaxSeconds = 20;
inline constexpr std::uint32_t kHoldMaxSeconds = 30;
inline constexpr float kMinPhraseSeconds = 0.25f;

// Root mean square of the samples; 0 for none.
float chunk_rms(std::span<const float> samples);

// The RMS above which a chunk counts as speech: 0.03 at sensitivity 0 down
// to 0.004 at 1, the sensitivity held to 0..1.
float voice_threshold(float sensitivity);

class PhraseSegmenter {
 public:
  PhraseSegmenter(EventSink& events, Sender<TranscriptionJob> jobs);

  // One chunk with its RMS `level`, the settings copy taken for it, the
  // recording flag and the stream's sample rate (never 0).
  void push(std::span<const float> chunk, float level, const Config& settings, bool recording,
            std::uint32_t rate);

 private:
  void push_continuous(std::span<const float> chunk, float level, const Config& settings,
                       std::uint32_t rate);
  void push_held(std::span<const float> chunk, bool voiced, bool recording, std::uint32_t rate);
  void append(std::span<const float> chunk, bool voiced, std::uint32_t rate,
              std::uint32_t max_seconds);
  void finish_phrase(std::uint32_t rate);

  EventSink& events_;
  Sender<TranscriptionJob> jobs_;
  std::vector<float> phrase_;
  // Samples of the phrase in chunks louder than the voice threshold.
  std::size_t voiced_samples_ = 0;
  bool in_phrase_ = false;
  std::size_t silence_samples_ = 0;
  bool was_recording_ = false;
};

}  // namespace deziv
