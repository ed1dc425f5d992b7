#pragma once

// Notices at once when a child process ends, whoever ends it: one thread
// waits on the child's process descriptor (pidfd) and reports the end with
// the token the child was watched under. The owner compares the token with
// the child it holds, so an end it caused itself is told apart from one it
// did not ask for.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/stoppable_thread.hpp"

namespace deziv {

class ChildExitWatch {
 public:
  using Handler = std::function<void(std::uint64_t token)>;

  // `on_exit` runs on the watch's own thread.
  explicit ChildExitWatch(Handler on_exit);
  // Stops and joins the thread; a handler that is running is waited for. A
  // watch destroyed by that handler itself cannot wait: its thread ends once
  // the handler returns, and is joined when the program exits.
  ~ChildExitWatch();
  ChildExitWatch(const ChildExitWatch&) = delete;
  ChildExitWatch& operator=(const ChildExitWatch&) = delete;

  // Watches the process behind `pidfd` (the watch keeps a duplicate) in place
  // of the one watched before, which is forgotten. Its end is reported once,
  // also when it happened before this call. Without a usable descriptor, or
  // when the watch could not start its thread, nothing is reported.
  void watch(int pidfd, std::uint64_t token);

  // Returns once a handler call in progress has returned; at once when there
  // is none, or when called from the handler itself.
  void wait_for_handler();

 private:
  struct State;

  std::shared_ptr<State> state_;
  StoppableThread thread_;
};

}  // namespace deziv
