#pragma once

// Turns what the input layer delivers into the program's own audio: mono
// 32-bit float samples in -1..1.

#include <cstdint>
#include <vector>

#include "sound/audio_input.hpp"

namespace deziv {

// Whether to_mono_float can convert samples of this format: signed 16-bit,
// unsigned 16-bit and 32-bit float.
bool is_convertible_input_format(SampleFormat format);

// Converts every sample (signed 16-bit s to s / 32768, unsigned 16-bit u to
// (u - 32768) / 32768, floats as they are) and mixes each group of
// `channels` consecutive values to their sum divided by `channels`; a shorter
// last group is divided by `channels` too. Empty for a format that
// is_convertible_input_format refuses.
std::vector<float> to_mono_float(const InputBuffer& buffer, std::uint16_t channels);

}  // namespace deziv
