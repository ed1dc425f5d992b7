#pragma once

#include <alsa/asoundlib.h>

#include <cstddef>

#include "sound/stream_format.hpp"

namespace deziv {

// The ALSA format (native byte order) for a sample format.
snd_pcm_format_t alsa_format(SampleFormat format);

std::size_t sample_format_bytes(SampleFormat format);

}  // namespace deziv
