/*
 * Both listings go through one filter, which moves a name out of the layer's result only if no
 * equal name was kept before, so the order survives without sorting.
 */
#include "sound/device_names.hpp"

#include <algorithm>

namespace deziv {
namespace {

std::vector<std::string> distinct_device_names(Result<std::vector<std::string>> listed) {
  if (!listed) return {};
  std::vector<std::string> names;
  for (std::string& name : listed.value()) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      // The emptied entry is not read again.
      names.push_back(std::move(name));
    }
  }
  return names;
}

}  // namespace

std::vector<std::string> list_input_device_names(AudioInput& input) {
  return distinct_device_names(input.input_devices());
}

std::vector<std::string> list_output_device_names(AudioOutput& output) {
  return distinct_device_names(output.output_devices());
}

}  // namespace deziv
