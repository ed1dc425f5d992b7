/*
 * Walks the chunks of a WAVE image, remembers the format and returns the samples of the first data
 * chunk it meets. Every length is checked before the bytes behind it are read, because the small
 * readers at the top check no bounds themselves.
 */
#include "cues/cue_wav.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace deziv {
namespace {

// Little-endian: bytes 0x34 0x12 give 0x1234. The caller guarantees that at + 1 is inside the
// span.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  // Each byte is widened before shifting, so a high byte of 0x80 or more never lands in the sign
  // bit of an int.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::string_view tag_at(std::span<const std::uint8_t> b, std::size_t at) {
  return {reinterpret_cast<const char*>(b.data() + at), 4};
}

// Keeps only printable characters so a damaged chunk id cannot garble the
// message it appears in.
std::string printable(std::string_view tag) {
  std::string out;
  for (char c : tag) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return out;
}

struct Format {
  std::uint16_t channels;
  std::uint32_t sample_rate;
};

Result<Format> read_format(std::span<const std::uint8_t> chunk) {
  // The last field read below occupies bytes 14 and 15; longer chunks are accepted and their extra
  // bytes ignored.
  if (chunk.size() < 16) return fail("fmt chunk is too short");
  const std::uint16_t format_tag = u16_at(chunk, 0);
  const std::uint16_t channels = u16_at(chunk, 2);
  const std::uint32_t sample_rate = u32_at(chunk, 4);
  const std::uint16_t block_align = u16_at(chunk, 12);
  const std::uint16_t bits = u16_at(chunk, 14);
  if (format_tag != 1) return fail("unsupported format tag " + std::to_string(format_tag));
  if (bits != 16) return fail("unsupported bits per sample " + std::to_string(bits));
  if (channels == 0) return fail("channel count is zero");
  if (sample_rate == 0) return fail("sample rate is zero");
  // One frame holds a 2-byte sample per channel, so stereo needs a block align of 4.
  if (block_align != channels * 2) {
    return fail("block align " + std::to_string(block_align) + " does not match " +
                std::to_string(channels) + " channels of 16 bits");
  }
  return Format{channels, sample_rate};
}

}  // namespace

Result<CueWav> read_cue_wav(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || tag_at(bytes, 0) != "RIFF") return fail("not a RIFF file");
  if (tag_at(bytes, 8) != "WAVE") return fail("not a WAVE file");

  std::optional<Format> format;
  std::size_t at = 12;
  // Fewer than 8 leftover bytes cannot hold a chunk header and end the walk. A 5-byte chunk at 12
  // has its body at 20 and, with padding, its successor at 26.
  while (at + 8 <= bytes.size()) {
    const std::string_view id = tag_at(bytes, at);
    const std::size_t length = u32_at(bytes, at + 4);
    const std::size_t body = at + 8;
    // The loop condition keeps body within the file, so this subtraction cannot wrap.
    if (length > bytes.size() - body) {
      return fail("chunk '" + printable(id) + "' runs past the end of the file");
    }
    const auto chunk = bytes.subspan(body, length);
    if (id == "fmt ") {
      auto parsed = read_format(chunk);
      if (!parsed) return Error{parsed.error()};
      format = parsed.value();
    } else if (id == "data") {
      if (!format) return fail("data chunk comes before the fmt chunk");
      // read_format refused zero channels, so the modulo below has a nonzero divisor. For stereo a
      // frame is 4 bytes, and a length of 10 is refused.
      const std::size_t frame_bytes = format->channels * 2u;
      if (length % frame_bytes != 0) return fail("data chunk is not a whole number of frames");
      CueWav wav{format->channels, format->sample_rate, std::vector<std::int16_t>(length / 2)};
      for (std::size_t i = 0; i < wav.samples.size(); ++i) {
        wav.samples[i] = static_cast<std::int16_t>(u16_at(chunk, 2 * i));
      }
      return wav;
    }
    // Chunks are padded to an even length.
    at = body + length + (length & 1);
  }
  return fail(format ? "no data chunk" : "no fmt chunk");
}

}  // namespace deziv
