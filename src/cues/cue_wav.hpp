#pragma once

// Reader for the cue sounds: RIFF/WAVE files holding 16-bit integer PCM.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace deziv {

struct CueWav {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::vector<std::int16_t> samples;  // interleaved, a whole number of frames

  std::size_t frames() const { return samples.size() / channels; }
};

// Decodes a RIFF/WAVE image with a PCM "fmt " chunk of 16-bit samples and a
// "data" chunk; other chunks are skipped. The error names the fault.
Result<CueWav> read_cue_wav(std::span<const std::uint8_t> bytes);

}  // namespace deziv
