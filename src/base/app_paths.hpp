#pragma once

// The program's per-user folders and its resource folder.

#include <filesystem>

#include "base/app_version.hpp"
#include "base/result.hpp"

namespace deziv {

inline constexpr const char* kAppIdentifier = "com.zelvik.voice";
inline constexpr const char* kProductName = "Zelvik Deziv";

// $XDG_CONFIG_HOME/com.zelvik.voice, or ~/.config/com.zelvik.voice. The
// folder is not created here.
Result<std::filesystem::path> app_config_dir();

// $XDG_DATA_HOME/com.zelvik.voice, or ~/.local/share/com.zelvik.voice. The
// folder is not created here.
Result<std::filesystem::path> app_data_dir();

// $XDG_RUNTIME_DIR/com.zelvik.voice: what must outlive a crash of the
// program but not the session. There is no fallback: without the variable
// there is no such folder. The folder is not created here.
Result<std::filesystem::path> app_runtime_dir();

// The folder that holds the running executable; packaged resources such as
// whisper-bin/ live beside it.
Result<std::filesystem::path> app_resource_dir();

}  // namespace deziv
