#pragma once

// The remote speech server's key in the desktop's Secret Service (GNOME
// Keyring, KWallet's Secret Service, KeePassXC), through libsecret, in the
// default collection. Where no Secret Service answers, the key lives in
// memory for the rest of the run, and the store says so.
//
// The calls block on the session bus (and on an unlock prompt when the
// keyring is locked): call them off the main loop. Any thread may.

#include <mutex>
#include <optional>
#include <string>

#include "engine/remote_key_store.hpp"

namespace deziv {

class SecretKeyStore final : public RemoteKeyStore {
 public:
  Result<void> set(const std::string& key) override;
  // Asks the Secret Service once; after that the answer is remembered, so a
  // phrase pays no round trip on the bus.
  std::optional<std::string> get() override;
  // Asks the Secret Service whether it answers, if nothing has asked yet.
  KeyKeeping keeping() override;

 private:
  // Called with mutex_ held. From the first failure on, memory only.
  void fall_back_to_memory(const std::string& why);

  std::mutex mutex_;
  bool looked_up_ = false;
  bool memory_only_ = false;
  std::optional<std::string> key_;
};

}  // namespace deziv
