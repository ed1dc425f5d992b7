#pragma once

// Start-up clean-up of recognition servers left behind by an earlier run.

#include <filesystem>

namespace deziv {

// Kills this user's recognition servers that an earlier run of this
// installation left behind, unless another instance holds the runtime lock
// (its server must survive): every process whose executable is
// `engine_executable`, and every process named whisper-server that listens on
// the engine port. A whisper-server the user runs for other work, from
// another folder and on another port, is left alone. Returns once the killed
// processes have let go of their ports, or after a second.
void sweep_stale_engines(const std::filesystem::path& engine_executable);

}  // namespace deziv
