#pragma once

// A small pool of threads for commands that block (engine start, cue preview)
// and for model downloads, so the main loop never waits for them.

#include <functional>
#include <stop_token>
#include <vector>

#include "base/channel.hpp"
#include "base/stoppable_thread.hpp"

namespace deziv {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  // Stops the pool.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the task; false once the pool has stopped (the task is dropped).
  bool post(std::function<void()> task);
  // Queues a task that is told when the pool stops, so that a long one (a
  // download) can end early.
  bool post(std::function<void(std::stop_token)> task);

  // Tells the tasks that take a stop token to end, lets the queued work run
  // (those tasks see the stop at once), and joins the threads. Later tasks are
  // dropped. Not from one of the pool's tasks; safe to call more than once.
  void stop();

 private:
  using Task = std::function<void(std::stop_token)>;

  Sender<Task> tasks_;
  std::vector<StoppableThread> threads_;
};

}  // namespace deziv
