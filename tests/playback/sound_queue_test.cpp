/*
 * Checks that a sender and receiver pair passes move-only values between two threads in sending
 * order, and that sending reports failure once the receiver is destroyed.
 */
#include "playback/sound_queue.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace deziv {
namespace {

TEST(SoundQueue, DeliversInOrderAcrossThreads) {
  constexpr int kCount = 20000;
  auto [sender, receiver] = make_sound_queue<std::unique_ptr<int>>();
  std::thread producer([&sender] {
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(sender.send(std::make_unique<int>(i)));
  });
  int expected = 0;
  // Without a deadline a lost last value would leave this loop spinning forever; with it, the
  // count check after the join fails instead.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (expected < kCount && std::chrono::steady_clock::now() < deadline) {
    if (auto value = receiver.try_recv()) {
      ASSERT_EQ(**value, expected);
      ++expected;
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  EXPECT_EQ(expected, kCount);
  EXPECT_FALSE(receiver.try_recv().has_value());
}

TEST(SoundQueue, SendingFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = make_sound_queue<int>();
  EXPECT_TRUE(sender.send(1));
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(2));
}

}  // namespace
}  // namespace deziv
