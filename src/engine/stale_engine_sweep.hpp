#pragma once

// Start-up clean-up of recognition servers left behind by an earlier run.

namespace deziv {

// Kills every process named whisper-server, unless another instance holds the
// runtime lock (its server must survive). Waits for the kill to finish; its
// outcome is ignored.
void sweep_stale_engines();

}  // namespace deziv
