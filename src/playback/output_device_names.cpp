/*
 * Lists output device names for display or choice, without repeats and in the order first
 * reported. A device list that cannot be read gives an empty result, not an error.
 */
#include "playback/output_device_names.hpp"

#include <algorithm>

#include "playback/alsa_output.hpp"

namespace deziv {

std::vector<std::string> list_output_device_names(AudioOutput& output) {
  auto devices = output.output_devices();
  if (!devices) return {};
  std::vector<std::string> names;
  for (std::string& name : devices.value()) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

std::vector<std::string> list_output_device_names() {
  AlsaOutput output;
  return list_output_device_names(output);
}

}  // namespace deziv
