#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace deziv {

// Whether an ALSA PCM name is one a user would pick to hear cues on.
bool is_listed_output_name(std::string_view name);

// Output-capable ALSA PCM names from the name hints, in ALSA's order, with
// the plugins of is_listed_output_name left out.
Result<std::vector<std::string>> alsa_output_device_names();

}  // namespace deziv
