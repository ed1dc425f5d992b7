#pragma once

// A child process started with an argument list (never through a shell) that
// this program kills and reaps itself.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace deziv {

struct SpawnOptions {
  // Working directory of the child; unchanged when empty.
  std::filesystem::path working_dir;
  // Standard output and error go to /dev/null instead of being inherited.
  bool discard_output = false;
  // When set, standard output goes to this descriptor (for example the
  // writing end of a pipe), whether or not the rest is discarded.
  int stdout_fd = -1;
  // The same for standard error.
  int stderr_fd = -1;
  // Look the program up in PATH when it has no slash.
  bool search_path = false;
  // The child is killed when this program ends, however it ends (a crash, a
  // SIGKILL, a lost display), so that no server outlives it. The signal
  // comes when the thread that started the child ends: start such children
  // from threads that live as long as the program.
  bool end_with_parent = false;
};

// How a child ended, from its wait status, for messages: "exit status 3",
// "killed by SIGKILL"; "status unknown" without one.
std::string describe_child_end(std::optional<int> wait_status);

class ChildProcess {
 public:
  // Starts `program` with `arguments` (argv[0] is the program's file name). The
  // child inherits the environment and standard input, output and error (unless
  // discarded or redirected) and no other descriptor. The error is the system's description.
  static Result<ChildProcess> spawn(const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments,
                                    const SpawnOptions& options = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills and reaps a child that is still owned, so none is left behind.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // A descriptor that turns readable when the child ends (a pidfd), or -1
  // where the system offers none.
  int pidfd() const { return pidfd_.get(); }

  // Sends SIGKILL unless the child has already ended, then waits for it.
  // Errors of both steps are ignored: the child is gone either way.
  void kill_and_reap();

  // Waits for the child to end; its wait status, or none if waiting failed.
  std::optional<int> wait();

  // The wait status if the child has ended (it is then reaped), else none.
  std::optional<int> try_wait();

 private:
  ChildProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

  pid_t pid_ = -1;
  UniqueFd pidfd_;
};

}  // namespace deziv
