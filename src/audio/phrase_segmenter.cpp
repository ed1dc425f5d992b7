#include "audio/phrase_segmenter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "audio/speech_presence.hpp"

namespace deziv {
namespace {

std::string seconds_text(float seconds, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(seconds));
  return text;
}

}  // namespace

float chunk_rms(std::span<const float> samples) {
  if (samples.empty()) return 0.0f;
  double sum = 0.0;
  for (float sample : samples) sum += static_cast<double>(sample) * sample;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

float voice_threshold(float sensitivity) {
  // A NaN sensitivity counts as the least sensitive setting.
  float s = std::isnan(sensitivity) ? 0.0f : std::clamp(sensitivity, 0.0f, 1.0f);
  return 0.03f - 0.026f * s;
}

PhraseSegmenter::PhraseSegmenter(EventSink& events, Sender<TranscriptionJob> jobs)
    : events_(events), jobs_(std::move(jobs)) {}

void PhraseSegmenter::push(std::span<const float> chunk, float level, const Config& settings,
                           bool recording, std::uint32_t rate) {
  if (rate != pre_roll_rate_) {
    pre_roll_.clear();
    pre_roll_rate_ = rate;
  }
  const float lead = settings.mode == Mode::Continuous ? kContinuousLeadSeconds : kHeldLeadSeconds;
  lead_capacity_ = static_cast<std::size_t>(std::lround(static_cast<double>(rate) * lead));
  // A new mode's lead holds at once, also for a phrase that opens on this
  // very chunk.
  pre_roll_.set_capacity(lead_capacity_);
  if (settings.mode == Mode::Continuous) {
    push_continuous(chunk, level, settings, rate);
  } else {
    push_held(chunk, level > voice_threshold(settings.vad_sensitivity), recording, rate);
  }
}

void PhraseSegmenter::push_continuous(std::span<const float> chunk, float level,
                                      const Config& settings, std::uint32_t rate) {
  if (level > voice_threshold(settings.vad_sensitivity)) {
    if (!in_phrase_) open_phrase(rate, kContinuousMaxSeconds);
    append(chunk, true, rate, kContinuousMaxSeconds);
    silence_samples_ = 0;
    in_phrase_ = true;
  } else if (in_phrase_) {
    append(chunk, false, rate, kContinuousMaxSeconds);
    silence_samples_ += chunk.size();
    const std::uint64_t pause = static_cast<std::uint64_t>(rate) * settings.silence_ms / 1000;
    if (silence_samples_ >= pause) {
      finish_phrase(rate);
      silence_samples_ = 0;
      in_phrase_ = false;
    }
  } else {
    // Before the first loud chunk: kept only as the next phrase's lead.
    pre_roll_.push(chunk, false, lead_capacity_);
  }

  if (counted_samples() > static_cast<std::uint64_t>(rate) * kContinuousMaxSeconds) {
    silence_samples_ = 0;
    in_phrase_ = false;
    finish_phrase(rate);
  }
}

void PhraseSegmenter::push_held(std::span<const float> chunk, bool voiced, bool recording,
                                std::uint32_t rate) {
  if (recording) {
    // The first chunk after the press; after a cut at the length limit the
    // next phrase goes on without a lead.
    if (!was_recording_) open_phrase(rate, kHoldMaxSeconds);
    append(chunk, voiced, rate, kHoldMaxSeconds);
    was_recording_ = true;
    if (counted_samples() > static_cast<std::uint64_t>(rate) * kHoldMaxSeconds) {
      finish_phrase(rate);
    }
    return;
  }
  if (was_recording_) {
    was_recording_ = false;
    finish_phrase(rate);
  }
  pre_roll_.push(chunk, voiced, lead_capacity_);
}

void PhraseSegmenter::open_phrase(std::uint32_t rate, std::uint32_t max_seconds) {
  // Room for the longest phrase at once: growing a buffer of megabytes by
  // doubling would copy it again and again while the user speaks. Only the
  // pages that are written get memory.
  if (phrase_.capacity() == 0) {
    phrase_.reserve(static_cast<std::size_t>(rate) * max_seconds + lead_capacity_ +
                    static_cast<std::size_t>(rate));
  }
  voiced_samples_ += pre_roll_.take_into(phrase_);
  lead_samples_ = phrase_.size();
}

void PhraseSegmenter::append(std::span<const float> chunk, bool voiced, std::uint32_t rate,
                             std::uint32_t max_seconds) {
  if (phrase_.capacity() == 0) {
    phrase_.reserve(static_cast<std::size_t>(rate) * max_seconds + chunk.size());
  }
  phrase_.insert(phrase_.end(), chunk.begin(), chunk.end());
  if (voiced) voiced_samples_ += chunk.size();
}

void PhraseSegmenter::finish_phrase(std::uint32_t rate) {
  const std::size_t counted = counted_samples();
  lead_samples_ = 0;
  const float seconds = static_cast<float>(counted) / static_cast<float>(rate);
  const auto shortest = static_cast<std::size_t>(static_cast<double>(rate) * kMinPhraseSeconds);
  const float voiced_seconds = static_cast<float>(voiced_samples_) / static_cast<float>(rate);
  voiced_samples_ = 0;
  if (counted < shortest) {
    if (counted != 0) {
      events_.log("Ignored a " + seconds_text(seconds, 2) + "s blip (too short).");
    }
    phrase_.clear();
    return;
  }
  // Silence and room noise get made-up text from the recogniser; they are
  // not sent.
  if (below_silence_floor(phrase_, rate)) {
    events_.log(kNoSpeechHeard);
    phrase_.clear();
    return;
  }
  TranscriptionJob job{std::move(phrase_), rate, voiced_seconds};
  phrase_ = {};
  events_.log("Captured " + seconds_text(seconds, 1) + "s — transcribing…");
  jobs_.send(std::move(job));
}

}  // namespace deziv
