/*
 * Resamples floating-point audio to 16 kHz and packs samples into a 16-bit WAV file. encode_wav
 * states 16 kHz whatever it is given, so audio at another rate must pass through resample_to_16k
 * first.
 */
#include "audio/wav_encoding.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace deziv {
namespace {

void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t sample_rate) {
  const std::size_t n = samples.size();
  if (n == 0 || sample_rate == kTargetSampleRate || sample_rate == 0) {
    return {samples.begin(), samples.end()};
  }
  const float ratio = static_cast<float>(kTargetSampleRate) / static_cast<float>(sample_rate);
  const auto length = static_cast<std::size_t>(std::round(static_cast<float>(n) * ratio));
  std::vector<float> out(length);
  for (std::size_t i = 0; i < length; ++i) {
    // Output i is read at i / ratio in the input: from 48 kHz the ratio is a third, so output 2
    // falls near sample 6.
    const float pos = static_cast<float>(i) / ratio;
    const auto k = static_cast<std::size_t>(std::floor(pos));
    const float a = k < n ? samples[k] : 0.0f;
    // Past the last sample there is no neighbour to blend with, so the last value is held.
    const float b = k + 1 < n ? samples[k + 1] : a;
    out[i] = a + (pos - static_cast<float>(k)) * (b - a);
  }
  return out;
}

std::vector<std::uint8_t> encode_wav(std::span<const float> samples) {
  const auto data_bytes = static_cast<std::uint32_t>(2 * samples.size());
  std::vector<std::uint8_t> wav(44 + static_cast<std::size_t>(data_bytes));
  std::uint8_t* h = wav.data();
  std::memcpy(h, "RIFF", 4);
  // Counts what follows this field: 36 more header bytes plus the data, so 38 for one sample.
  put_u32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);  // PCM
  put_u16(h + 22, 1);  // mono
  put_u32(h + 24, kTargetSampleRate);
  put_u32(h + 28, kTargetSampleRate * 2);
  put_u16(h + 32, 2);
  put_u16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, data_bytes);

  std::uint8_t* out = h + 44;
  for (float sample : samples) {
    // NaN is caught first because clamp would let it through, and converting it to an integer is
    // undefined.
    const float held = std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
    const auto value = static_cast<std::int16_t>(held * 32767.0f);  // truncates toward zero
    put_u16(out, static_cast<std::uint16_t>(value));
    out += 2;
  }
  return wav;
}

}  // namespace deziv
