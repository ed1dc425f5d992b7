#include "sound/device_names.hpp"

#include <algorithm>

namespace deziv {

std::vector<std::string> distinct_device_names(Result<std::vector<std::string>> listed) {
  if (!listed) return {};
  std::vector<std::string> names;
  for (std::string& name : listed.value()) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

}  // namespace deziv
