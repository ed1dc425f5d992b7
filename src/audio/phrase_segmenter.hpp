#pragma once

// Cuts the chunks of one arming into phrases. In push-to-talk and toggle mode
// a phrase is what arrived while recording; in continuous mode a loud chunk
// opens a phrase and a pause of silenceMs closes it. Each phrase starts with
// the audio just before its press or onset (its lead), while its length
// rules count from the press or onset. Phrases long enough to
// matter and louder than the silence floor go on the job queue, with the
// length of their voiced audio; nothing is lost when a phrase is cut at its
// length limit, the next chunk simply starts the next phrase.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/pre_roll.hpp"
#include "audio/transcription_job.hpp"
#include "base/channel.hpp"
#include "base/event_sink.hpp"
#include "settings/config.hpp"

namespace deziv {

inline constexpr float kLevelGain = 8.0f;
inline constexpr std::uint32_t kContinuousMaxSeconds = 20;
inline constexpr std::uint32_t kHoldMaxSeconds = 30;
inline constexpr float kMinPhraseSeconds = 0.25f;
// The lead before a phrase: in continuous mode, before the first loud
// chunk, which a soft first sound precedes; in push-to-talk and toggle
// mode, before the press, as people start speaking as they press.
inline constexpr float kContinuousLeadSeconds = 0.3f;
inline constexpr float kHeldLeadSeconds = 0.2f;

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
  // Starts a phrase with the lead kept so far.
  void open_phrase(std::uint32_t rate, std::uint32_t max_seconds);
  void append(std::span<const float> chunk, bool voiced, std::uint32_t rate,
              std::uint32_t max_seconds);
  // The phrase's length from its press or onset, without the lead.
  std::size_t counted_samples() const { return phrase_.size() - lead_samples_; }
  void finish_phrase(std::uint32_t rate);

  EventSink& events_;
  Sender<TranscriptionJob> jobs_;
  std::vector<float> phrase_;
  // Samples at the front of the phrase that came before its press or onset.
  std::size_t lead_samples_ = 0;
  // Samples of the phrase in chunks louder than the voice threshold.
  std::size_t voiced_samples_ = 0;
  // Audio in no phrase, for the lead of the next; cleared when the rate
  // changes.
  PreRoll pre_roll_;
  std::uint32_t pre_roll_rate_ = 0;
  std::size_t lead_capacity_ = 0;
  bool in_phrase_ = false;
  std::size_t silence_samples_ = 0;
  bool was_recording_ = false;
};

}  // namespace deziv
