#pragma once

#include <alsa/asoundlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace deziv {

// Whether an ALSA PCM name is one a user would pick as a speaker or a
// microphone.
bool is_listed_device_name(std::string_view name);

// PCM names from ALSA's name hints that work in this direction, in ALSA's
// order, with the plugins of is_listed_device_name left out.
Result<std::vector<std::string>> alsa_device_names(snd_pcm_stream_t direction);

// ALSA's "default" PCM when it leads anywhere in this direction.
std::optional<std::string> alsa_default_device(snd_pcm_stream_t direction);

}  // namespace deziv
