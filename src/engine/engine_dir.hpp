#pragma once

// Where the whisper-server executable is looked for.

#include <filesystem>

#include "base/result.hpp"

namespace deziv {

inline constexpr const char* kEngineExecutable = "whisper-server";
inline constexpr const char* kEngineResourceFolder = "whisper-bin";

// The installed engine folder (the resource folder's whisper-bin) when it holds
// whisper-server, else the development folder: the source tree's whisper-bin,
// fixed at build time, used as it is without checking.
std::filesystem::path choose_engine_dir();

// The same rule with its inputs given.
std::filesystem::path choose_engine_dir(const Result<std::filesystem::path>& resource_dir,
                                        const std::filesystem::path& development_dir);

}  // namespace deziv
