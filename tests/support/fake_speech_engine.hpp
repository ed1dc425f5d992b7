#pragma once

// An engine that does what the test says: its start succeeds or fails with a
// given text, and `end_by_itself` plays a server that dies.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/speech_engine.hpp"

namespace deziv::testing {

class FakeSpeechEngine : public SpeechEngine {
 public:
  Result<void> start(const std::filesystem::path&, const std::string& model_id) override {
    std::lock_guard lock(mutex_);
    started_models_.push_back(model_id);
    if (!start_error_.empty()) return fail(start_error_);
    if (!end_after_start_) running_ = model_id;
    return {};
  }
  void shutdown() override {
    std::lock_guard lock(mutex_);
    running_.reset();
    ++shutdowns_;
  }
  bool is_running() const override {
    std::lock_guard lock(mutex_);
    return running_.has_value();
  }
  std::optional<std::string> loaded_model() const override {
    std::lock_guard lock(mutex_);
    return running_;
  }
  bool binary_present() const override { return present_; }
  std::string base_url() const override { return "http://127.0.0.1:1"; }
  void set_exit_listener(std::function<void()> listener) override {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
  }

  // --- what the test arranges and reads ---
  void fail_start(std::string error) {
    std::lock_guard lock(mutex_);
    start_error_ = std::move(error);
  }
  void set_binary_present(bool present) { present_ = present; }
  // Starts succeed, but the server has ended again by the time the caller
  // looks.
  void end_after_start() {
    std::lock_guard lock(mutex_);
    end_after_start_ = true;
  }
  // The running engine ends without being asked to; the listener hears of it
  // on the caller's thread.
  void end_by_itself() {
    std::function<void()> listener;
    {
      std::lock_guard lock(mutex_);
      running_.reset();
      listener = listener_;
    }
    if (listener) listener();
  }
  std::vector<std::string> started_models() const {
    std::lock_guard lock(mutex_);
    return started_models_;
  }
  int shutdowns() const {
    std::lock_guard lock(mutex_);
    return shutdowns_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> running_;
  std::string start_error_;
  bool end_after_start_ = false;
  bool present_ = true;
  std::vector<std::string> started_models_;
  int shutdowns_ = 0;
  std::function<void()> listener_;
};

}  // namespace deziv::testing
