#pragma once

// What the two hotkey services share. Registrations are requests, sent from
// any thread to the thread that owns the desktop connection and answered
// there. Key events reach the handler on a delivery thread of their own, one
// at a time and in order, so that a handler that blocks (switching dictation
// on waits for the engine) holds up neither the requests nor the reading of
// key events.

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "commands/global_hotkeys.hpp"

namespace deziv {

struct RegisterRequest {
  Accelerator accelerator;
  OneShotSender<Result<void>> reply;
};
struct UnregisterRequest {
  OneShotSender<bool> reply;
};
using HotkeyRequest = std::variant<RegisterRequest, UnregisterRequest>;

inline constexpr const char* kHotkeyServiceStopped = "the hotkey service has stopped";

// Sends the request through `send` (false once the service has stopped) and
// waits for the service's answer.
inline Result<void> request_registration(const std::function<bool(HotkeyRequest)>& send,
                                         const Accelerator& accelerator) {
  auto [reply, answer] = make_oneshot<Result<void>>();
  if (!send(RegisterRequest{accelerator, std::move(reply)})) return fail(kHotkeyServiceStopped);
  auto result = answer.wait();
  if (!result) return fail(kHotkeyServiceStopped);
  return std::move(*result);
}

inline void request_unregistration(const std::function<bool(HotkeyRequest)>& send) {
  auto [reply, answer] = make_oneshot<bool>();
  if (send(UnregisterRequest{std::move(reply)})) (void)answer.wait();
}

// Answers a request on the service's thread: `make` grabs or binds the
// accelerator, `release` lets go of what was made before.
inline void answer_request(HotkeyRequest& request,
                           const std::function<Result<void>(const Accelerator&)>& make,
                           const std::function<void()>& release) {
  if (auto* registration = std::get_if<RegisterRequest>(&request)) {
    registration->reply.send(make(registration->accelerator));
  } else {
    release();
    std::get<UnregisterRequest>(request).reply.send(true);
  }
}

// Hands each key event to the handler until the event channel closes; once
// stopping, events still queued are dropped.
class HotkeyDelivery {
 public:
  HotkeyDelivery(HotkeyEventHandler handler, Receiver<KeyState> events)
      : handler_(std::move(handler)),
        thread_([this, events = std::move(events)]() mutable {
          while (auto state = events.recv()) {
            if (stopping_.load()) continue;
            handler_(*state);
          }
        }) {}
  ~HotkeyDelivery() { join(); }
  HotkeyDelivery(const HotkeyDelivery&) = delete;
  HotkeyDelivery& operator=(const HotkeyDelivery&) = delete;

  void stop_handing_out() { stopping_.store(true); }
  bool stopping() const { return stopping_.load(); }
  // Returns once the event channel has closed and a handler call in
  // progress has ended.
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  HotkeyEventHandler handler_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace deziv
