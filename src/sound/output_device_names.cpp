/*
 * Hands the output layer's listing to distinct_device_names and returns what remains.
 */
#include "sound/output_device_names.hpp"

#include "sound/device_names.hpp"

namespace deziv {

std::vector<std::string> list_output_device_names(AudioOutput& output) {
  return distinct_device_names(output.output_devices());
}

}  // namespace deziv
