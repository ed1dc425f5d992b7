#pragma once

// Unbounded many-sender, one-receiver queues and one-shot replies: the only
// way work moves between the program's threads.
//
// A channel closes when its last Sender is gone, when any side calls close(),
// or when its Receiver is destroyed. After closing, send() fails; the receiver
// still drains what was queued before it learns of the close.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace deziv {

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  std::size_t senders = 1;
  bool closed = false;

  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    ready.notify_all();
  }
};

}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues the value; false when the channel is closed (the value is dropped).
  bool send(T value) const {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closed) return false;
      state_->items.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return true;
  }

  void close() const {
    if (state_) state_->close();
  }

  bool valid() const { return state_ != nullptr; }

 private:
  void release() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
      if (last) state_->closed = true;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Blocks for the next value; nullopt once the channel is closed and drained.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->items.empty() || state_->closed; });
    return pop_locked();
  }

  // Like recv(), but gives up at the deadline. Use closed() to tell a time-out
  // from a closed channel.
  template <typename Clock, typename Duration>
  std::optional<T> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_until(lock, deadline,
                             [&] { return !state_->items.empty() || state_->closed; });
    return pop_locked();
  }

  template <typename Rep, typename Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    return pop_locked();
  }

  // True when nothing more can ever arrive.
  bool closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed && state_->items.empty();
  }

  void close() {
    if (state_) state_->close();
  }

 private:
  std::optional<T> pop_locked() {
    if (state_->items.empty()) return std::nullopt;
    T value = std::move(state_->items.front());
    state_->items.pop_front();
    return value;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

// A reply channel that carries at most one value. Dropping the sender without
// sending closes it, so a waiter never hangs on a reply that cannot come.
template <typename T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(Sender<T> sender) : sender_(std::move(sender)) {}
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&&) noexcept = default;

  // False when the receiver is gone; the sender is spent either way.
  bool send(T value) {
    Sender<T> sender = std::move(sender_);
    bool sent = sender.send(std::move(value));
    sender.close();
    return sent;
  }

 private:
  Sender<T> sender_;
};

template <typename T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(Receiver<T> receiver) : receiver_(std::move(receiver)) {}

  std::optional<T> wait() { return receiver_.recv(); }

  template <typename Rep, typename Period>
  std::optional<T> wait_for(std::chrono::duration<Rep, Period> timeout) {
    return receiver_.recv_for(timeout);
  }

 private:
  Receiver<T> receiver_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto [sender, receiver] = make_channel<T>();
  return {OneShotSender<T>(std::move(sender)), OneShotReceiver<T>(std::move(receiver))};
}

}  // namespace deziv
