#pragma once

// Where the remote speech server's key (its API token) is kept: never in the
// settings, the pages' storage or a log. The desktop's Secret Service keeps
// it across runs (the shell's implementation); where none answers it lives
// in memory for this run only.

#include <mutex>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace deziv {

enum class KeyKeeping {
  SecretService,  // kept by the desktop's keyring across runs
  Memory,         // kept for this run only
};

class RemoteKeyStore {
 public:
  virtual ~RemoteKeyStore() = default;
  // Keeps the key; an empty key removes it. The error is the user-facing
  // text.
  virtual Result<void> set(const std::string& key) = 0;
  // The key, when one is kept.
  virtual std::optional<std::string> get() = 0;
  virtual KeyKeeping keeping() = 0;
};

// The key in this process's memory only.
class MemoryKeyStore final : public RemoteKeyStore {
 public:
  Result<void> set(const std::string& key) override;
  std::optional<std::string> get() override;
  KeyKeeping keeping() override { return KeyKeeping::Memory; }

 private:
  std::mutex mutex_;
  std::optional<std::string> key_;
};

// A key as an Authorization header carries it: printable ASCII without
// blanks, at most 4096 characters. The error names the rule, never the key.
Result<void> check_remote_key(const std::string& key);

}  // namespace deziv
