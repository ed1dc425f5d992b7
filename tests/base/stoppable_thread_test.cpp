/*
 * Checks how a StoppableThread ends: by a stop request, by being let go, by its body returning, or
 * from inside its own thread. Bodies report back through oneshot channels, so a test knows that a
 * body is running before it acts. Waits inside a body use kForever and the test's own waits use
 * kPatience, so a missed wake-up shows as a failed check where the test waits on a channel.
 */
#include "base/stoppable_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "base/channel.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far longer than any test may take: a wait that ends must have been woken.
constexpr auto kForever = std::chrono::hours(1);
// How long a test waits for something that should happen almost at once.
constexpr auto kPatience = 30s;

TEST(StoppableThread, AWaitEndsAsSoonAsTheStopIsRequested) {
  auto [started, body_started] = make_oneshot<bool>();
  auto [report, reported] = make_oneshot<bool>();
  StoppableThread thread(
      [started = std::move(started), report = std::move(report)](std::stop_token stop) mutable {
        // The stop may still arrive before the wait below begins, so the wait must also end for a
        // request already made.
        started.send(true);
        report.send(wait_for_stop(stop, kForever));
      });
  ASSERT_TRUE(body_started.wait_for(kPatience));
  thread.request_stop();
  // The result is empty on a timeout, so this fails both when no report comes and when the wait
  // reports false.
  EXPECT_EQ(reported.wait_for(kPatience), true);
}

TEST(StoppableThread, AWaitWithoutAStopLastsItsWholeTimeout) {
  // Stays alive during the loop: without any source left, its token could no longer be stopped and
  // both cases would be the same.
  std::stop_source never_stopped;
  struct Case {
    const char* name;
    std::stop_token stop;
  };
  for (const Case& c : {Case{"a token that could stop", never_stopped.get_token()},
                        Case{"a token that never can", std::stop_token()}}) {
    SCOPED_TRACE(c.name);
    const auto started = Clock::now();
    EXPECT_FALSE(wait_for_stop(c.stop, 20ms));
    EXPECT_GE(Clock::now() - started, 20ms);
  }
}

TEST(StoppableThread, LettingGoAsksTheBodyToStopAndWaitsForItToReturn) {
  struct Case {
    const char* name;
    std::function<void(StoppableThread&)> let_go;
  };
  // Moving into a local destroys the thread object at the end of the lambda. Each way must leave
  // the original with nothing to join.
  const std::vector<Case> cases{
      {"destroyed", [](StoppableThread& thread) { auto gone = std::move(thread); }},
      {"assigned over", [](StoppableThread& thread) { thread = StoppableThread(); }},
      {"stopped and joined", [](StoppableThread& thread) { thread.stop_and_join(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [started, body_started] = make_oneshot<bool>();
    // A plain bool is enough, since joining the thread orders its write before the read below.
    bool finished = false;
    StoppableThread thread([&finished, started = std::move(started)](std::stop_token stop) mutable {
      started.send(true);
      wait_for_stop(stop, kForever);
      // Long enough for a release that did not wait to be caught.
      std::this_thread::sleep_for(50ms);
      finished = true;
    });
    ASSERT_TRUE(body_started.wait_for(kPatience));
    c.let_go(thread);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(thread.joinable());
  }
}

TEST(StoppableThread, JoinWaitsForABodyThatEndsByItselfWithoutAskingIt) {
  auto [sender, receiver] = make_channel<int>();
  std::atomic<int> received = 0;
  StoppableThread thread([&received, receiver = std::move(receiver)](std::stop_token) mutable {
    while (auto value = receiver.recv()) received += *value;
  });
  sender.send(2);
  sender.send(3);
  // recv() yields the queued values first and then nothing, which ends the loop. Without the
  // close, join() would wait forever.
  sender.close();
  thread.join();
  EXPECT_EQ(received, 5);
  EXPECT_FALSE(thread.get_stop_token().stop_requested());
  thread.join();  // a second join has nothing to wait for
}

TEST(StoppableThread, AnOwnerDestroyedFromItsOwnThreadAsksItToStopInsteadOfWaiting) {
  struct Owner {
    StoppableThread thread;
  };
  auto owner = std::make_shared<Owner>();
  auto [go, told_to_go] = make_oneshot<bool>();
  auto [report, reported] = make_oneshot<bool>();
  // The body holds its own owner, a cycle that lasts until keep is reset.
  owner->thread = StoppableThread([keep = owner, told_to_go = std::move(told_to_go),
                                   report = std::move(report)](std::stop_token stop) mutable {
    // Waits until the test has dropped its reference, so that the reset below really is the last
    // one.
    told_to_go.wait();
    // The last reference: the owner, and the thread object in it, go here.
    keep.reset();
    // stop is the body's own copy of the token and still works after the thread object is gone.
    report.send(stop.stop_requested());
  });
  owner.reset();
  go.send(true);
  // A thread cannot join itself, so a destructor that tried would never let this report through.
  EXPECT_EQ(reported.wait_for(kPatience), true);
}

}  // namespace
}  // namespace deziv
