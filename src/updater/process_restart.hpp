#pragma once

// Starting the newly installed program in place of this process.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace deziv {

// Replaces this process with `executable`, run with `arguments` (the first
// being the program's name, as this process got them) and this environment.
// It starts as a fresh launch would: every descriptor beyond the standard
// three closes and no signal stays blocked. Returns only when that failed.
Error replace_process(const std::filesystem::path& executable,
                      const std::vector<std::string>& arguments);

}  // namespace deziv
