/*
 * Registers the commands that test the remote speech server and manage its key, each as a small
 * lambda marked for a worker. The test goes through the dictation object, the key commands
 * straight to the engine's key store. Each lambda holds its own shared pointer, so the object it
 * uses lives at least as long as the lambda.
 */
#include "audio/remote_commands.hpp"

#include <string>

namespace deziv {

Json remote_check_to_json(const RemoteCheck& check) {
  return Json{{"ok", check.ok}, {"latencyMs", check.latency_ms}, {"detail", check.detail}};
}

void add_remote_engine_commands(CommandSurface& surface, std::shared_ptr<Dictation> dictation,
                                std::shared_ptr<RemoteEngine> remote) {
  surface.add(
      "test_remote_engine", Runs::Worker, {},
      [dictation](const Invocation&) -> CommandResult {
        // A failed check is still a normal result: ok is false and detail carries the reason.
        return remote_check_to_json(dictation->test_remote_engine());
      },
      "remote engine test failed: ");

  // The key store may have to ask the desktop's keyring, which can take its
  // time: these run off the main loop.
  surface.add<std::string>(
      "set_remote_key", Runs::Worker, {"key"},
      [remote](const Invocation&, std::string key) -> CommandResult {
        if (auto kept = remote->keys().set(key); !kept) return Error{kept.error()};
        return Json(nullptr);
      },
      "setting the key failed: ");

  surface.add(
      "remote_key_present", Runs::Worker, {},
      [remote](const Invocation&) -> CommandResult {
        const auto key = remote->keys().get();
        // An empty key counts as absent, just as transcribe sends no header for one.
        return Json(key.has_value() && !key->empty());
      },
      "reading the key failed: ");

  surface.add(
      "remote_key_keeping", Runs::Worker, {},
      [remote](const Invocation&) -> CommandResult {
        return Json(remote->keys().keeping() == KeyKeeping::SecretService ? "keyring" : "memory");
      },
      "reading the key failed: ");
}

}  // namespace deziv
