#pragma once

// A thread that is asked to stop rather than left to run, and whose waits end
// as soon as it is asked: the way the program runs its threads.
//
// The body gets a std::stop_token as its first argument. Destroying the
// StoppableThread, or assigning another over it, asks the body to stop and
// waits for it to return; an owner that declares it after everything the body
// uses therefore never pulls anything from under it.
//
// The body must notice the request wherever it waits:
// - a pause: wait_for_stop() below;
// - a condition: std::condition_variable_any::wait_for(lock, stop, timeout,
//   predicate), which wakes on the request the same way;
// - anything else it blocks on (a channel, a descriptor): a std::stop_callback
//   that closes the channel or writes to a wake-up descriptor. The callback
//   runs on the thread that asks for the stop, or at once when it was asked
//   before.
// A body that ends by itself, for example once its queue is closed, can be
// waited for with join() without asking.
//
// A thread cannot wait for itself. Destroyed from inside its own body (a
// callback there dropped the last reference to the owner), the owner asks the
// body to stop and leaves the thread to be joined when the program exits; the
// body must then return without help from anything the owner held.

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace deziv {

class StoppableThread {
 public:
  // No thread.
  StoppableThread() noexcept = default;

  // Starts `body(stop_token, args...)` on a new thread; throws
  // std::system_error when no thread can be started, as std::thread does.
  template <typename Body, typename... Args>
  requires std::invocable<std::decay_t<Body>, std::stop_token, std::decay_t<Args>...>
  explicit StoppableThread(Body&& body, Args&&... args)
      : thread_(std::forward<Body>(body), std::forward<Args>(args)...) {}

  ~StoppableThread() { stop_and_join(); }
  StoppableThread(const StoppableThread&) = delete;
  StoppableThread& operator=(const StoppableThread&) = delete;
  StoppableThread(StoppableThread&&) noexcept = default;
  // Stops and joins the thread held so far, then takes the other's.
  StoppableThread& operator=(StoppableThread&& other) noexcept {
    if (this != &other) {
      stop_and_join();
      thread_ = std::move(other.thread_);
    }
    return *this;
  }

  // Never blocks; the body's token reports the request from now on.
  void request_stop() noexcept { thread_.request_stop(); }
  // Waits for the body to return without asking it to; no effect without a
  // thread or after an earlier join.
  void join();
  void stop_and_join() noexcept;

  bool joinable() const noexcept { return thread_.joinable(); }
  // Also valid after the join, to tell a body that ended by itself.
  std::stop_token get_stop_token() const noexcept { return thread_.get_stop_token(); }

 private:
  std::jthread thread_;
};

// Waits until a stop is requested or `timeout` has passed; true when the stop
// was requested. The pause of a thread that must still end at once.
template <typename Rep, typename Period>
bool wait_for_stop(const std::stop_token& stop, std::chrono::duration<Rep, Period> timeout) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, timeout, [] { return false; });
  return stop.stop_requested();
}

}  // namespace deziv
