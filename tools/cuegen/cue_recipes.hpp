#pragma once

// The ten cue sounds: what each one is made of and the exact format, length
// and peak level it is written with.

#include <cstdint>
#include <string>
#include <vector>

namespace deziv::cuegen {

struct CueAsset {
  std::string file_name;  // "<style>-<start|stop>.wav"
  std::uint16_t channels;
  std::uint32_t sample_rate;
  std::vector<std::int16_t> samples;  // interleaved
};

std::vector<CueAsset> synthesise_cue_assets();

}  // namespace deziv::cuegen
