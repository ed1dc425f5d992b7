#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace deziv {

// Device names for the settings page: the layer's order, each name once (the
// first of a name wins); empty when the devices could not be listed.
std::vector<std::string> distinct_device_names(Result<std::vector<std::string>> listed);

}  // namespace deziv
