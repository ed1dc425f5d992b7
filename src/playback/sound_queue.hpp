#pragma once

// The queue from the cue worker to the output callback: unbounded, one
// producer, one consumer, and lock-free so the audio thread never waits on
// the worker. The consumer neither allocates nor frees: nodes it has passed
// are reclaimed by the producer on its next push.

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace deziv {

namespace detail {

template <typename T>
class SpscQueue {
 public:
  SpscQueue() : oldest_(new Node), newest_(oldest_), consumed_(oldest_) {}
  ~SpscQueue() {
    while (oldest_ != nullptr) {
      Node* next = oldest_->next.load(std::memory_order_relaxed);
      delete oldest_;
      oldest_ = next;
    }
  }
  SpscQueue(const SpscQueue&) = delete;
  SpscQueue& operator=(const SpscQueue&) = delete;

  // Producer side.
  void push(T value) {
    Node* node = new Node;
    node->value.emplace(std::move(value));
    newest_->next.store(node, std::memory_order_release);
    newest_ = node;
    Node* consumed = consumed_.load(std::memory_order_acquire);
    while (oldest_ != consumed) {
      Node* next = oldest_->next.load(std::memory_order_relaxed);
      delete oldest_;
      oldest_ = next;
    }
  }

  // Consumer side. The value is moved out, so the node left behind holds
  // nothing that the producer's later delete would have to release.
  std::optional<T> pop() {
    Node* current = consumed_.load(std::memory_order_relaxed);
    Node* next = current->next.load(std::memory_order_acquire);
    if (next == nullptr) return std::nullopt;
    std::optional<T> value = std::move(next->value);
    next->value.reset();
    consumed_.store(next, std::memory_order_release);
    return value;
  }

  std::atomic<bool> receiver_gone{false};

 private:
  struct Node {
    std::optional<T> value;
    std::atomic<Node*> next{nullptr};
  };

  Node* oldest_;                 // producer: first node not yet freed
  Node* newest_;                 // producer: last node pushed
  std::atomic<Node*> consumed_;  // consumer: last node taken (the dummy)
};

}  // namespace detail

template <typename T>
class SoundQueueSender {
 public:
  explicit SoundQueueSender(std::shared_ptr<detail::SpscQueue<T>> queue)
      : queue_(std::move(queue)) {}

  // False when the receiving end is gone: nothing would ever play the value.
  bool send(T value) {
    if (queue_->receiver_gone.load(std::memory_order_acquire)) return false;
    queue_->push(std::move(value));
    return true;
  }

 private:
  std::shared_ptr<detail::SpscQueue<T>> queue_;
};

template <typename T>
class SoundQueueReceiver {
 public:
  explicit SoundQueueReceiver(std::shared_ptr<detail::SpscQueue<T>> queue)
      : queue_(std::move(queue)) {}
  SoundQueueReceiver(SoundQueueReceiver&&) noexcept = default;
  SoundQueueReceiver& operator=(SoundQueueReceiver&&) noexcept = delete;
  ~SoundQueueReceiver() {
    if (queue_) queue_->receiver_gone.store(true, std::memory_order_release);
  }

  std::optional<T> try_recv() { return queue_->pop(); }

 private:
  std::shared_ptr<detail::SpscQueue<T>> queue_;
};

template <typename T>
std::pair<SoundQueueSender<T>, SoundQueueReceiver<T>> make_sound_queue() {
  auto queue = std::make_shared<detail::SpscQueue<T>>();
  return {SoundQueueSender<T>(queue), SoundQueueReceiver<T>(queue)};
}

}  // namespace deziv
