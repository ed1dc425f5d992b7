#pragma once

#include <cstdint>
#include <vector>

namespace deziv {

// One phrase on its way to the recogniser: mono samples in -1..1 at the rate
// they were captured at, and how much of it was louder than the voice
// threshold.
struct TranscriptionJob {
  std::vector<float> samples;
  std::uint32_t sample_rate = 16000;
  float voiced_seconds = 0.0f;
};

}  // namespace deziv
