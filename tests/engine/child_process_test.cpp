// Children that must not outlive the program.

#include "engine/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace deziv {
namespace {

// A process of its own (standing in for the program) starts `sleep` with
// `options` and reports the sleeper's pid; then it is killed with SIGKILL.
// Whether the sleeper has ended within a second of that.
bool sleeper_ends_with_its_parent(SpawnOptions options) {
  int report[2];
  EXPECT_EQ(::pipe(report), 0);
  const pid_t parent = ::fork();
  if (parent == 0) {
    ::close(report[0]);
    auto sleeper = ChildProcess::spawn("/bin/sleep", {"sleep", "30"}, options);
    const pid_t pid = sleeper ? sleeper.value().pid() : -1;
    (void)!::write(report[1], &pid, sizeof pid);
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t sleeper = -1;
  EXPECT_EQ(::read(report[0], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));
  ::close(report[0]);
  EXPECT_GT(sleeper, 0);
  // Readable once the sleeper has ended, whoever reaps it.
  const int watch = static_cast<int>(::syscall(SYS_pidfd_open, sleeper, 0));
  EXPECT_GE(watch, 0);

  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  pollfd ended{watch, POLLIN, 0};
  const bool gone = ::poll(&ended, 1, 1000) == 1;
  if (!gone) ::kill(sleeper, SIGKILL);
  ::close(watch);
  return gone;
}

TEST(ChildProcess, AChildStartedToEndWithTheProgramDiesWhenTheProgramIsKilled) {
  SpawnOptions ending;
  ending.end_with_parent = true;
  EXPECT_TRUE(sleeper_ends_with_its_parent(ending));
  // Without the option, the same child lives on.
  EXPECT_FALSE(sleeper_ends_with_its_parent({}));
}

TEST(ChildProcess, AnEndingChildGetsItsOptionsAndAFailedStartSaysWhy) {
  SpawnOptions options;
  options.end_with_parent = true;
  options.working_dir = "/tmp";
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  options.stdout_fd = output[1];
  auto child = ChildProcess::spawn("/bin/sh", {"sh", "-c", "pwd"}, options);
  ::close(output[1]);
  ASSERT_TRUE(child.ok()) << child.error();
  char text[16] = {};
  EXPECT_GT(::read(output[0], text, sizeof text - 1), 0);
  ::close(output[0]);
  EXPECT_STREQ(text, "/tmp\n");
  auto status = child.value().wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(describe_child_end(status), "exit status 0");

  auto missing = ChildProcess::spawn("/nonexistent/whisper-server", {"whisper-server"}, options);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace deziv
