#pragma once

#include <string>
#include <vector>

#include "sound/audio_output.hpp"

namespace deziv {

// Output device names for the settings page: playable devices in the
// layer's order, each name once (the first of a name wins); empty when the
// devices cannot be listed.
std::vector<std::string> list_output_device_names(AudioOutput& output);

}  // namespace deziv
