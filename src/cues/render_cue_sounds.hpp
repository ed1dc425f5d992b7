#pragma once

// Turns one or two cue assets into the single interleaved float buffer an
// output stream plays: resampled, mapped to the stream's channels, scaled by
// the cue volume, with 350 ms of silence between two sounds.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace deziv {

struct RenderedCue {
  std::vector<float> samples;  // interleaved, a whole number of frames
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;

  std::size_t frames() const { return samples.size() / channels; }
  double seconds() const { return static_cast<double>(frames()) / sample_rate; }
};

// Silence between the two sounds of a preview.
inline constexpr std::uint32_t kCueGapMs = 350;

// `sounds` are WAV images in playing order; `channels` and `sample_rate` are
// the output stream's, both at least 1. `volume` is clamped to 0..1. Fails
// with "Cannot decode cue: {reason}" when an asset does not decode.
Result<RenderedCue> render_cue_sounds(std::span<const std::span<const std::uint8_t>> sounds,
                                      std::uint16_t channels, std::uint32_t sample_rate,
                                      float volume);

}  // namespace deziv
