#include "base/stoppable_thread.hpp"

#include <vector>

namespace deziv {
namespace {

// The threads whose owner went from inside them. Each ends by itself once its
// body returns, and is joined as the program exits: made on first use, the
// joiner goes before every static object made earlier, which those bodies
// may still use.
class ExitJoiner {
 public:
  ~ExitJoiner() {
    std::vector<std::jthread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
  }

  void adopt(std::jthread thread) {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::move(thread));
  }

 private:
  std::mutex mutex_;
  std::vector<std::jthread> threads_;
};

ExitJoiner& exit_joiner() {
  static ExitJoiner joiner;
  return joiner;
}

}  // namespace

void StoppableThread::join() {
  if (thread_.joinable()) thread_.join();
}

void StoppableThread::stop_and_join() noexcept {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  if (thread_.get_id() == std::this_thread::get_id()) {
    exit_joiner().adopt(std::move(thread_));
    return;
  }
  thread_.join();
}

}  // namespace deziv
