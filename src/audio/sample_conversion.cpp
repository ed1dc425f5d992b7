/*
 * Converts raw input samples to floats and averages the channels into one. to_mono_float picks the
 * sample type from the buffer's format, and mix_down reads each value through the matching
 * from_sample overload. The sample count covers all channels together, not frames.
 */
#include "audio/sample_conversion.hpp"

#include <algorithm>
#include <cstring>

namespace deziv {
namespace {

float from_sample(std::int16_t s) {
  return static_cast<float>(s) / 32768.0f;
}
float from_sample(std::uint16_t u) {
  // Unsigned samples are centred on 32768: 0 becomes -1, 32768 becomes 0 and 65535 lands just
  // under 1.
  return (static_cast<float>(u) - 32768.0f) / 32768.0f;
}
float from_sample(float f) {
  return f;
}

// One pass and one allocation: each output value is the converted group's
// sum, added in order, over the channel count.
template <typename Sample>
std::vector<float> mix_down(const void* data, std::size_t samples, std::uint16_t channels) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  auto at = [bytes](std::size_t i) {
    // The buffer carries no promise of alignment.
    Sample s;
    std::memcpy(&s, bytes + i * sizeof(Sample), sizeof(Sample));
    return from_sample(s);
  };
  // Zero channels are treated as mono, which also keeps the division below from having a zero
  // divisor.
  if (channels <= 1) {
    std::vector<float> mono(samples);
    for (std::size_t i = 0; i < samples; ++i) mono[i] = at(i);
    return mono;
  }
  const float divisor = static_cast<float>(channels);
  // Rounds up so that a partial last group gets a value too: 7 samples in 2 channels give (7 + 1)
  // / 2 = 4.
  std::vector<float> mono((samples + channels - 1) / channels);
  for (std::size_t frame = 0; frame < mono.size(); ++frame) {
    const std::size_t first = frame * channels;
    const std::size_t end = std::min(first + channels, samples);
    float sum = 0.0f;
    for (std::size_t i = first; i < end; ++i) sum += at(i);
    mono[frame] = sum / divisor;
  }
  return mono;
}

}  // namespace

// Keep this list in step with the switch in to_mono_float, which returns an empty vector for other
// formats.
bool is_convertible_input_format(SampleFormat format) {
  return format == SampleFormat::I16 || format == SampleFormat::U16 || format == SampleFormat::F32;
}

std::vector<float> to_mono_float(const InputBuffer& buffer, std::uint16_t channels) {
  switch (buffer.format) {
    case SampleFormat::I16:
      return mix_down<std::int16_t>(buffer.data, buffer.samples, channels);
    case SampleFormat::U16:
      return mix_down<std::uint16_t>(buffer.data, buffer.samples, channels);
    case SampleFormat::F32:
      return mix_down<float>(buffer.data, buffer.samples, channels);
    default:
      return {};
  }
}

}  // namespace deziv
