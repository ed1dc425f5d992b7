#pragma once

// Where the whisper-server executable is looked for.

#include <filesystem>

#include "base/result.hpp"

namespace deziv {

inline constexpr const char* kEngineExecutable = "whisper-server";
inline constexpr const char* kEngineResourceFolder = "whisper-bin";

// Where a development build finds its engine: the program runs from the build
// tree it was built in and uses the engine of the source tree.
struct DevelopmentEngine {
  std::filesystem::path build_tree;
  std::filesystem::path engine_dir;
};

// The resource folder's whisper-bin when it holds whisper-server. Otherwise a
// program inside its build tree uses the development engine folder as it is,
// without checking; an installed program keeps its own whisper-bin, so that a
// missing engine is reported where the installation should have it. When the
// resource folder is unknown, the development folder is the only guess left.
std::filesystem::path choose_engine_dir(const Result<std::filesystem::path>& resource_dir,
                                        const DevelopmentEngine& development);

// The same rule for this program, with the folders fixed at build time.
std::filesystem::path choose_engine_dir();

}  // namespace deziv
