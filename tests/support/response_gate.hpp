#pragma once

// Holds test server responses until the test lets them go, so a request can
// be caught while it runs. A forgotten gate opens by itself after a minute.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace deziv::testing {

class ResponseGate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

}  // namespace deziv::testing
