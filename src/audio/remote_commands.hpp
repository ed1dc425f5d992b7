#pragma once

// The commands of recognition on another machine:
//   test_remote_engine -> {ok, latencyMs, detail}
//   set_remote_key {key} (an empty key removes it) -> null
//   remote_key_present -> bool
//   remote_key_keeping -> "keyring" (kept across runs) | "memory" (this run)

#include <memory>

#include "audio/dictation.hpp"
#include "audio/remote_engine.hpp"
#include "commands/command_surface.hpp"

namespace deziv {

void add_remote_engine_commands(CommandSurface& surface, std::shared_ptr<Dictation> dictation,
                                std::shared_ptr<RemoteEngine> remote);

Json remote_check_to_json(const RemoteCheck& check);

}  // namespace deziv
