#include "engine/remote_key_store.hpp"

#include <algorithm>

namespace deziv {

Result<void> MemoryKeyStore::set(const std::string& key) {
  if (auto checked = check_remote_key(key); !checked) return checked;
  std::lock_guard lock(mutex_);
  if (key.empty()) {
    key_.reset();
  } else {
    key_ = key;
  }
  return {};
}

std::optional<std::string> MemoryKeyStore::get() {
  std::lock_guard lock(mutex_);
  return key_;
}

Result<void> check_remote_key(const std::string& key) {
  constexpr std::size_t kLongestKey = 4096;
  if (key.size() > kLongestKey) return fail("The key is too long (at most 4096 characters).");
  // Anything else would break out of its header line or be changed on the
  // way.
  if (!std::all_of(key.begin(), key.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; })) {
    return fail("The key may hold only visible ASCII characters, without spaces.");
  }
  return {};
}

}  // namespace deziv
