#pragma once

// A global hotkey service that records what it was asked and refuses what the
// test tells it to.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/global_hotkeys.hpp"

namespace deziv::testing {

class FakeGlobalHotkeys : public GlobalHotkeys {
 public:
  Result<void> register_hotkey(const Accelerator& accelerator) override {
    std::lock_guard lock(mutex_);
    std::string text = accelerator_text(accelerator);
    calls_.push_back("register " + text);
    if (refusal_) return fail(*refusal_);
    registered_ = text;
    return {};
  }

  void unregister_all() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("unregister_all");
    registered_.reset();
  }

  void refuse_with(std::string error) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(error);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // accelerator_text of what is registered now, if anything.
  std::optional<std::string> registered() const {
    std::lock_guard lock(mutex_);
    return registered_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::optional<std::string> refusal_;
  std::optional<std::string> registered_;
};

}  // namespace deziv::testing
