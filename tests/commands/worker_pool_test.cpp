/*
 * Uses a pool of one thread to fix the order of tasks, then checks what stop() does to the running
 * task, the queued ones and a later post.
 */
#include "commands/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace deziv {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, StopTellsTheRunningTaskLetsTheQueuedOnesRunAndRefusesLaterOnes) {
  WorkerPool pool(1);
  auto [started, task_started] = make_channel<bool>();
  std::atomic<bool> woken_by_stop = false;
  ASSERT_TRUE(pool.post([&woken_by_stop, started](std::stop_token stop) {
    started.send(true);
    woken_by_stop = wait_for_stop(stop, std::chrono::hours(1));
  }));
  // Without this wait, stop() could arrive before the first task is running.
  ASSERT_TRUE(task_started.recv_for(30s));

  // Queued behind the running task on the pool's one thread.
  std::atomic<int> ran = 0;
  std::atomic<bool> queued_saw_stop = false;
  ASSERT_TRUE(pool.post([&ran] { ++ran; }));
  ASSERT_TRUE(pool.post([&](std::stop_token stop) {
    queued_saw_stop = stop.stop_requested();
    ++ran;
  }));

  pool.stop();
  // These checks need no further waiting: stop() returns after the queued tasks have run.
  EXPECT_TRUE(woken_by_stop);
  EXPECT_EQ(ran, 2);
  EXPECT_TRUE(queued_saw_stop);
  EXPECT_FALSE(pool.post([&ran] { ++ran; }));
  pool.stop();  // nothing left to do
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace deziv
