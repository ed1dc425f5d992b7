#include "engine/stale_engine_sweep.hpp"

#include "engine/child_process.hpp"
#include "engine/engine.hpp"
#include "engine/engine_dir.hpp"
#include "engine/loopback_listener.hpp"

namespace deziv {

void sweep_stale_engines() {
  {
    auto probe = listen_on_loopback(kRuntimeLockPort);
    // The socket closes at the end of this scope, before the kill.
    if (probe.address_in_use()) return;
  }
  SpawnOptions options;
  options.discard_output = true;
  options.search_path = true;
  auto pkill = ChildProcess::spawn("pkill", {"pkill", "-x", kEngineExecutable}, options);
  if (pkill) pkill.value().wait();
}

}  // namespace deziv
