#include "commands/worker_pool.hpp"

#include <memory>

namespace deziv {

WorkerPool::WorkerPool(unsigned threads) {
  auto [sender, receiver] = make_channel<std::function<void()>>();
  tasks_ = std::move(sender);
  // The pool's threads share one receiver; each takes the next task in turn.
  auto shared = std::make_shared<Receiver<std::function<void()>>>(std::move(receiver));
  auto take = std::make_shared<std::mutex>();
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([shared, take] {
      for (;;) {
        std::optional<std::function<void()>> task;
        {
          std::lock_guard lock(*take);
          task = shared->recv();
        }
        if (!task) return;
        (*task)();
      }
    });
  }
}

WorkerPool::~WorkerPool() {
  tasks_.close();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::post(std::function<void()> task) { tasks_.send(std::move(task)); }

}  // namespace deziv
