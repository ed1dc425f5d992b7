#pragma once

// A phrase as the recognition server takes it: resampled to 16 kHz and
// written as a 16-bit mono WAV file.

#include <cstdint>
#include <span>
#include <vector>

namespace deziv {

inline constexpr std::uint32_t kTargetSampleRate = 16000;

// Linear interpolation to 16 kHz; samples already at 16 kHz (or none) come
// back unchanged.
std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t sample_rate);

// RIFF/WAVE, PCM, one channel, 16000 Hz, 16 bits, with nothing but the "fmt "
// and "data" chunks. Each sample is held to -1..1, scaled by 32767 and cut
// toward zero; NaN becomes 0.
std::vector<std::uint8_t> encode_wav(std::span<const float> samples);

}  // namespace deziv
