// The watch that notices a child's end, with real short-lived processes.

#include "engine/child_exit_watch.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <vector>

#include "base/channel.hpp"
#include "engine/child_process.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;

ChildProcess spawn(const std::vector<std::string>& arguments) {
  SpawnOptions options;
  // Lets the tests name programs such as sleep without a path.
  options.search_path = true;
  auto child = ChildProcess::spawn(arguments[0], arguments, options);
  EXPECT_TRUE(child.ok()) << child.error();
  return std::move(child).value();
}

// The tokens reported so far.
class Reports {
 public:
  // The handler calls this while the test thread may be waiting, hence the lock around the list.
  void add(std::uint64_t token) {
    {
      std::lock_guard lock(mutex_);
      tokens_.push_back(token);
    }
    changed_.notify_all();
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so a report that came in earlier is not missed.
    // The result is false if 20 s pass with too few tokens.
    return changed_.wait_for(lock, 20s, [&] { return tokens_.size() >= count; });
  }
  std::vector<std::uint64_t> tokens() {
    std::lock_guard lock(mutex_);
    return tokens_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint64_t> tokens_;
};

TEST(ChildExitWatch, ReportsTheWatchedChildsEndOnceWithItsToken) {
  // Declared before the watch, so it is destroyed after it and the handler's reference stays valid
  // throughout.
  Reports reports;
  ChildExitWatch watch([&](std::uint64_t token) { reports.add(token); });

  // Sleeps far longer than the test takes, so its end can only come from the kill below.
  ChildProcess killed = spawn({"sleep", "300"});
  ASSERT_GE(killed.pidfd(), 0);
  watch.watch(killed.pidfd(), 7);
  ::kill(killed.pid(), SIGKILL);
  ASSERT_TRUE(reports.wait_for(1));

  // One that has ended before it is watched is reported too; the watch does
  // not reap it, so its status is still there for the owner.
  ChildProcess ended = spawn({"sh", "-c", "exit 3"});
  siginfo_t info{};
  // Blocks until the child has exited, but WNOWAIT leaves it unreaped; the later wait() can still
  // collect the status.
  ASSERT_EQ(::waitid(P_PID, ended.pid(), &info, WEXITED | WNOWAIT), 0);
  watch.watch(ended.pidfd(), 8);
  ASSERT_TRUE(reports.wait_for(2));
  const std::optional<int> status = ended.wait();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 3);
  // Comparing the whole list also shows that the first child was not reported a second time.
  EXPECT_EQ(reports.tokens(), (std::vector<std::uint64_t>{7, 8}));
}

TEST(ChildExitWatch, ForgetsAChildOnceAnotherIsWatched) {
  Reports reports;
  ChildExitWatch watch([&](std::uint64_t token) { reports.add(token); });
  ChildProcess first = spawn({"sleep", "300"});
  ChildProcess second = spawn({"sleep", "300"});
  watch.watch(first.pidfd(), 1);
  watch.watch(second.pidfd(), 2);
  // The forgotten child ends first, so a report about it would come ahead of the second one.
  first.kill_and_reap();
  second.kill_and_reap();
  ASSERT_TRUE(reports.wait_for(1));
  // The second end was reported after the first would have been.
  EXPECT_EQ(reports.tokens(), std::vector<std::uint64_t>{2});
}

TEST(ChildExitWatch, WaitingForTheHandlerLastsUntilTheReportInProgressHasReturned) {
  // Two one-shots steer the handler: entered tells the test that it is running, and release lets
  // it finish.
  auto [entered, handler_entered] = make_oneshot<bool>();
  auto [release, released] = make_oneshot<bool>();
  std::atomic<bool> returned = false;
  ChildExitWatch watch([&](std::uint64_t) {
    // From inside the handler there is nothing to wait for.
    watch.wait_for_handler();
    entered.send(true);
    released.wait();
    returned = true;
  });
  // Must return rather than block when nothing has been reported.
  watch.wait_for_handler();  // no report yet

  ChildProcess ended = spawn({"sh", "-c", "exit 0"});
  watch.watch(ended.pidfd(), 1);
  // From here on the handler is known to be held at released.wait().
  ASSERT_TRUE(handler_entered.wait_for(20s));
  auto waiter = std::async(std::launch::async, [&] {
    watch.wait_for_handler();
    // Whether the wait begins before or after the release, the flag must already be set when it
    // returns; false would mean it returned too early.
    return returned.load();
  });
  release.send(true);
  EXPECT_TRUE(waiter.get());
}

TEST(ChildProcessEnd, IsDescribedByExitStatusOrSignal) {
  struct Case {
    // A raw wait status: the exit code sits in the second byte, so 3 << 8 means exit code 3, while
    // a bare signal number means death by that signal. Empty stands for a status that could not be
    // obtained.
    std::optional<int> status;
    const char* text;
  };
  for (const auto& [status, text] :
       {Case{0 << 8, "exit status 0"}, Case{3 << 8, "exit status 3"},
        Case{SIGKILL, "killed by SIGKILL"}, Case{SIGSEGV, "killed by SIGSEGV"},
        Case{std::nullopt, "status unknown"}}) {
    EXPECT_EQ(describe_child_end(status), text);
  }
}

}  // namespace
}  // namespace deziv
