/*
 * Exercises the channel and the one-shot built on threads: values go in through a sender and come
 * out through a receiver, and either end can vanish. An empty result can mean a timeout or a
 * close, so the tests pair it with closed() or with knowledge of which senders still live. The
 * order in which handles are dropped decides each outcome.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "base/channel.hpp"

namespace deziv {
namespace {

TEST(Channel, ManySendersDeliverEveryValueInPerSenderOrderThenClose) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 5000;
  auto [sender, receiver] = make_channel<std::pair<int, int>>();
  std::vector<std::thread> threads;
  for (int s = 0; s < kSenders; ++s) {
    threads.emplace_back([s, copy = sender] {
      for (int i = 0; i < kPerSender; ++i) ASSERT_TRUE(copy.send({s, i}));
    });
  }
  // Dropping the original leaves only the threads' copies; the channel closes
  // when the last of them is gone.
  { auto dropped = std::move(sender); }
  // next[s] is the value due from sender s, so a lost, repeated or reordered item shows, while
  // interleaving between senders stays free.
  std::vector<int> next(kSenders, 0);
  int received = 0;
  while (auto item = receiver.recv()) {
    EXPECT_EQ(item->second, next[item->first]) << "sender " << item->first;
    next[item->first] = item->second + 1;
    ++received;
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(received, kSenders * kPerSender);
  EXPECT_TRUE(receiver.closed());
}

TEST(Channel, CloseLetsTheReceiverDrainAndRefusesLaterSends) {
  auto [sender, receiver] = make_channel<int>();
  EXPECT_TRUE(sender.send(1));
  sender.close();
  EXPECT_FALSE(sender.send(2));
  EXPECT_EQ(receiver.recv(), 1);
  EXPECT_EQ(receiver.recv(), std::nullopt);
}

TEST(Channel, TimedReceiveTellsTimeoutFromClose) {
  auto [sender, receiver] = make_channel<int>();
  // The sender is still alive here, so the empty result can only be the timeout.
  EXPECT_EQ(receiver.recv_for(std::chrono::milliseconds(20)), std::nullopt);
  EXPECT_FALSE(receiver.closed());
  std::thread later([s = std::move(sender)] { s.send(7); });
  EXPECT_EQ(receiver.recv_for(std::chrono::seconds(30)), 7);
  // The thread owns the last sender; joining first ensures it is gone before closed() is checked.
  later.join();
  EXPECT_TRUE(receiver.closed());
}

TEST(Channel, DroppedReceiverMakesSendFail) {
  auto [sender, receiver] = make_channel<int>();
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(1));
}

TEST(OneShot, CarriesOneValueOrReportsADroppedSender) {
  auto [reply, waiter] = make_oneshot<std::string>();
  std::thread answer([r = std::move(reply)]() mutable { r.send("done"); });
  EXPECT_EQ(waiter.wait(), "done");
  answer.join();

  auto [unused, abandoned] = make_oneshot<int>();
  std::thread drop([u = std::move(unused)]() mutable { auto gone = std::move(u); });
  EXPECT_EQ(abandoned.wait(), std::nullopt);
  drop.join();
}

}  // namespace
}  // namespace deziv
