#pragma once

// The one path to the main thread: every GTK and WebKit call happens there,
// and work from other threads is handed over as a task.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/channel.hpp"

namespace deziv {

// Remembers the calling thread as the main thread; call once before the
// event loop starts.
void mark_main_thread();
bool on_main_thread();

// Runs the task on the main thread: at once when already there, otherwise
// queued on the default main context in the order of the calls. The task is
// never run on the caller's thread, even while the loop is not running.
void run_on_main(std::function<void()> task);

// Always queues, also from the main thread: for work that must not run inside
// the current call (for example destroying a menu that is still emitting).
void post_to_main(std::function<void()> task);

// Once the event loop has ended, on the main thread: the tasks still queued,
// and every task queued from now on, are dropped without running. A thread
// waiting for a task's reply so learns at once that none will come (the reply
// sender goes with the task) instead of waiting for ever, and the exit can
// join it.
void drop_main_thread_tasks();

// Runs the task on the main thread and waits for its result; nullopt when it
// has not run within `limit` (the loop is busy or no longer running).
template <typename T>
std::optional<T> call_on_main(std::function<T()> task, std::chrono::milliseconds limit) {
  if (on_main_thread()) return task();
  auto [sender, receiver] = make_oneshot<T>();
  auto reply = std::make_shared<OneShotSender<T>>(std::move(sender));
  post_to_main([task = std::move(task), reply] { reply->send(task()); });
  return receiver.wait_for(limit);
}

}  // namespace deziv
