#pragma once

// The device lists of the settings page: the layer's order, each name once
// (the first of a name wins); empty when the devices cannot be listed.

#include <string>
#include <vector>

#include "sound/audio_input.hpp"
#include "sound/audio_output.hpp"

namespace deziv {

std::vector<std::string> list_input_device_names(AudioInput& input);
std::vector<std::string> list_output_device_names(AudioOutput& output);

}  // namespace deziv
