/*
 * Appends little-endian fields and four-letter tags to a byte vector to form chunks, which riff()
 * then wraps in order. Sizes are computed from the content and nothing is validated, so tests can
 * describe invalid formats or alter the finished bytes.
 */
#pragma once

// Builds small WAV images for tests.

#include <cstdint>
#include <string_view>
#include <vector>

namespace deziv::testing {

// Lowest byte first: value 3 in 4 bytes becomes 3, 0, 0, 0. More than 4 bytes would shift past the
// width of the value.
inline void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void put_tag(std::vector<std::uint8_t>& out, std::string_view tag) {
  out.insert(out.end(), tag.begin(), tag.end());
}

struct WavFormat {
  std::uint16_t format_tag = 1;
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 48000;
  std::uint16_t bits = 16;
};

inline std::vector<std::uint8_t> fmt_chunk(const WavFormat& f) {
  std::vector<std::uint8_t> out;
  put_tag(out, "fmt ");
  // The body size without the 8 bytes of tag and size.
  put_le(out, 16, 4);
  put_le(out, f.format_tag, 2);
  put_le(out, f.channels, 2);
  put_le(out, f.sample_rate, 4);
  // Stereo at 48000 Hz and 16 bits gives 192000 bytes per second.
  put_le(out, f.sample_rate * f.channels * f.bits / 8, 4);
  put_le(out, f.channels * f.bits / 8, 2);
  put_le(out, f.bits, 2);
  return out;
}

inline std::vector<std::uint8_t> data_chunk(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> out;
  put_tag(out, "data");
  put_le(out, static_cast<std::uint32_t>(samples.size() * 2), 4);
  for (std::int16_t s : samples) put_le(out, static_cast<std::uint16_t>(s), 2);
  return out;
}

// RIFF/WAVE around the given chunks, in order.
inline std::vector<std::uint8_t> riff(const std::vector<std::vector<std::uint8_t>>& chunks) {
  std::vector<std::uint8_t> body;
  put_tag(body, "WAVE");
  // No padding is added, so a chunk of odd length must bring its own pad byte.
  for (const auto& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
  std::vector<std::uint8_t> out;
  put_tag(out, "RIFF");
  // The size includes the WAVE tag, which is why the body is built first.
  put_le(out, static_cast<std::uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline std::vector<std::uint8_t> pcm16_wav(std::uint16_t channels, std::uint32_t sample_rate,
                                           const std::vector<std::int16_t>& samples) {
  return riff({fmt_chunk({1, channels, sample_rate, 16}), data_chunk(samples)});
}

}  // namespace deziv::testing
