#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>
#include <span>
#include <string>

#include "base/result.hpp"
#include "sound/stream_format.hpp"

namespace deziv {

// What a stream would rather have, best first. A device that offers none of
// the channel counts gets its smallest one; one that offers none of the
// rates gets the one nearest `fallback_rate`.
struct AlsaFormatPreferences {
  std::span<const SampleFormat> formats;
  std::span<const std::uint16_t> channels;
  std::span<const std::uint32_t> rates;
  std::uint32_t fallback_rate = 48000;
};

// The layout a device offers in this direction that comes first in the
// preferences. Fails when the device cannot be opened or offers none of the
// formats.
Result<StreamFormat> alsa_preferred_format(const std::string& device, snd_pcm_stream_t direction,
                                           const AlsaFormatPreferences& preferences);

}  // namespace deziv
