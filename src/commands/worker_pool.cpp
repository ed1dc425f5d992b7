/*
 * Runs queued tasks on a fixed set of threads fed by one channel. Both post overloads queue the
 * same task type, and stopping closes the channel, signals the threads and then joins them.
 */
#include "commands/worker_pool.hpp"

#include <memory>

namespace deziv {

WorkerPool::WorkerPool(unsigned threads) {
  auto [sender, receiver] = make_channel<Task>();
  tasks_ = std::move(sender);
  // The pool's threads share one receiver; each takes the next task in turn.
  auto shared = std::make_shared<Receiver<Task>>(std::move(receiver));
  auto take = std::make_shared<std::mutex>();
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([shared, take](std::stop_token stop) {
      for (;;) {
        std::optional<Task> task;
        {
          // Held while waiting for a task but released before running it, so tasks can overlap.
          std::lock_guard lock(*take);
          task = shared->recv();
        }
        if (!task) return;
        (*task)(stop);
      }
    });
  }
}

WorkerPool::~WorkerPool() {
  stop();
}

bool WorkerPool::post(std::function<void()> task) {
  return tasks_.send([task = std::move(task)](std::stop_token) { task(); });
}

bool WorkerPool::post(std::function<void(std::stop_token)> task) {
  return tasks_.send(std::move(task));
}

void WorkerPool::stop() {
  tasks_.close();
  // Every thread is signalled before the first join, so long tasks wind down together.
  for (auto& thread : threads_) thread.request_stop();
  for (auto& thread : threads_) thread.join();
}

}  // namespace deziv
