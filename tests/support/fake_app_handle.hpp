/*
 * Stands in for the shell in tests by storing each request in memory instead of acting on it. The
 * overrides append to lists or raise counters under one mutex, so the core may call them from its
 * own threads while a test reads. The readers return copies taken under that mutex. A test can
 * wait for emitted events; the other requests are recorded without waking a waiter.
 */
#pragma once

// An application handle that records what the core asked of the shell.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/app_handle.hpp"

namespace deziv::testing {

struct RecordedEvent {
  std::string name;
  Json payload;
};

class FakeAppHandle : public AppHandle {
 public:
  void emit(std::string_view event, const Json& payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), payload});
    }
    // Signalled after the lock is released, so a woken waiter does not at once block on the mutex.
    changed_.notify_all();
  }

  void update_widget_visibility(bool active) override {
    std::lock_guard lock(mutex_);
    visibility_calls_.push_back(active);
  }

  void show_dashboard_window() override {
    std::lock_guard lock(mutex_);
    ++dashboard_shown_;
  }

  Result<void> show_overlay_menu(std::string_view window) override {
    std::lock_guard lock(mutex_);
    menu_windows_.emplace_back(window);
    // The window is recorded before this check, so a refused menu still shows up in
    // menu_windows().
    if (!menu_error_.empty()) return fail(menu_error_);
    return {};
  }

  void quit_app() override {
    std::lock_guard lock(mutex_);
    ++quit_requests_;
  }

  // Records the request and answers as if the restart failed with
  // `restart_error_`; a real restart never answers.
  Result<void> restart_app(const std::filesystem::path& executable, RestartHook) override {
    std::lock_guard lock(mutex_);
    restarts_.push_back(executable);
    return fail(restart_error_);
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Events with this name, in the order they were sent.
  std::vector<Json> payloads(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<Json> found;
    for (const auto& event : events_) {
      if (event.name == name) found.push_back(event.payload);
    }
    return found;
  }

  // Waits until `count` events of this name have arrived or the deadline
  // passes; returns whether they did.
  bool wait_for_events(std::string_view name, std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    // The predicate recounts the whole stored list on each wake, so events emitted before the wait
    // count too: with two already recorded, a `count` of 3 needs just one more, and a `count` of 0
    // returns true at once.
    return changed_.wait_for(lock, timeout, [&] {
      std::size_t seen = 0;
      for (const auto& event : events_) seen += event.name == name;
      return seen >= count;
    });
  }

  // Menu windows, restarts, both counters and the menu error survive this; only events and
  // visibility calls start afresh.
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    visibility_calls_.clear();
  }

  std::vector<bool> visibility_calls() const {
    std::lock_guard lock(mutex_);
    return visibility_calls_;
  }
  int dashboard_shown() const {
    std::lock_guard lock(mutex_);
    return dashboard_shown_;
  }
  std::vector<std::string> menu_windows() const {
    std::lock_guard lock(mutex_);
    return menu_windows_;
  }
  // The error holds for every later menu request until replaced; an empty text makes them succeed
  // again.
  void fail_menu_with(std::string error) {
    std::lock_guard lock(mutex_);
    menu_error_ = std::move(error);
  }
  int quit_requests() const {
    std::lock_guard lock(mutex_);
    return quit_requests_;
  }
  std::vector<std::filesystem::path> restarts() const {
    std::lock_guard lock(mutex_);
    return restarts_;
  }

 private:
  // Mutable because the const readers lock it as well.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  std::vector<bool> visibility_calls_;
  std::vector<std::string> menu_windows_;
  std::string menu_error_;
  std::vector<std::filesystem::path> restarts_;
  std::string restart_error_ = "restarts are not possible in tests";
  int dashboard_shown_ = 0;
  int quit_requests_ = 0;
};

}  // namespace deziv::testing
