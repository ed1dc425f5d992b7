#pragma once

// How a stream's samples are laid out, the same in both directions: the
// format a device prefers and the one a stream is opened with.

#include <cstdint>
#include <string_view>

namespace deziv {

// The sample formats a backend reports or carries: ALSA has them all, the
// sound server only F32. Capture takes I16, U16 and F32, cue playback all
// but the 8-bit ones; a device that offers nothing better still reports the
// others, so that the refusal can name its format.
enum class SampleFormat { I8, I16, I32, U8, U16, U32, F32, F64 };

// "I16", "F32", ...
std::string_view sample_format_name(SampleFormat format);

struct StreamFormat {
  SampleFormat format = SampleFormat::F32;
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;

  bool operator==(const StreamFormat&) const = default;
};

}  // namespace deziv
