#include "audio/speech_presence.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

namespace deziv {
namespace {

// What whisper.cpp's models answer for silence, room noise and breathing,
// after clean-up (bracketed tags such as "[BLANK_AUDIO]" are gone by then).
// Only whole answers match: "Thank you." alone, never inside a sentence.
constexpr std::string_view kSilencePhrases[] = {
    "Thank you.",
    "Thank you!",
    "Thank you very much.",
    "Thank you so much.",
    "Thanks.",
    "Thanks for watching!",
    "Thanks for watching.",
    "Thank you for watching.",
    "Thank you for watching!",
    "Thank you so much for watching!",
    "Thank you so much for watching.",
    "Thanks for listening.",
    "Thank you for listening.",
    "Please subscribe.",
    "Please like and subscribe.",
    "Don't forget to like and subscribe.",
    "Subtitles by the Amara.org community",
    "you",
    "You",
    "you.",
    "You.",
    "Bye.",
    "Bye!",
    "Bye-bye.",
    "Bye bye.",
    "I'm sorry.",
    "Hmm.",
    "...",
    ".",
    "♪",
    "♪♪",
    "(silence)",
};

}  // namespace

float loudest_window_rms(std::span<const float> samples, std::uint32_t rate) {
  if (samples.empty()) return 0.0f;
  const std::size_t window = std::clamp<std::size_t>(
      static_cast<std::size_t>(std::lround(static_cast<double>(rate) * kLoudestWindowSeconds)), 1,
      samples.size());
  // A running sum of squares over a window sliding one sample at a time.
  double sum = 0.0;
  for (std::size_t i = 0; i < window; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  double loudest = sum;
  for (std::size_t i = window; i < samples.size(); ++i) {
    sum += static_cast<double>(samples[i]) * samples[i];
    sum -= static_cast<double>(samples[i - window]) * samples[i - window];
    loudest = std::max(loudest, sum);
  }
  return static_cast<float>(std::sqrt(std::max(loudest, 0.0) / static_cast<double>(window)));
}

bool below_silence_floor(std::span<const float> samples, std::uint32_t rate) {
  return loudest_window_rms(samples, rate) < kSilenceFloor;
}

bool is_silence_phrase(std::string_view text) {
  return std::ranges::find(kSilencePhrases, text) != std::end(kSilencePhrases);
}

bool is_answer_to_silence(std::string_view cleaned, float voiced_seconds) {
  return voiced_seconds < kLeastVoicedSeconds && is_silence_phrase(cleaned);
}

}  // namespace deziv
