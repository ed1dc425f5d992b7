#pragma once

// A small pool of threads for commands that block (engine start, cue preview),
// so the main loop never waits for them.

#include <functional>
#include <thread>
#include <vector>

#include "base/channel.hpp"

namespace deziv {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  // Lets queued work finish, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);

 private:
  Sender<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
};

}  // namespace deziv
