#pragma once

#include <alsa/asoundlib.h>

#include <cstddef>
#include <optional>

#include "sound/audio_output.hpp"

namespace deziv {

// The ALSA format (native byte order) for a sample format, if ALSA has one.
std::optional<snd_pcm_format_t> alsa_format(SampleFormat format);

std::size_t sample_format_bytes(SampleFormat format);

}  // namespace deziv
