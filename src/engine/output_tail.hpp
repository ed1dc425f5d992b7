#pragma once

// The end of what a child process writes: its output is read through a pipe
// on a thread of the tail's own, passed on to this program's standard error
// as it comes (nothing is hidden from the user's log), and its last lines
// are kept in memory, never in a file that grows.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "base/stoppable_thread.hpp"
#include "base/unique_fd.hpp"

namespace deziv {

class OutputTail {
 public:
  // The tail, reading from a new pipe. `writer` is the pipe's writing end,
  // for the child (SpawnOptions::stderr_fd); close it in this process once
  // the child has it, so that the tail sees the end.
  static Result<std::unique_ptr<OutputTail>> open(UniqueFd& writer);
  // Stops reading, whatever is still to come.
  ~OutputTail();
  OutputTail(const OutputTail&) = delete;
  OutputTail& operator=(const OutputTail&) = delete;

  // The last line that held more than blanks, once everything written has
  // been read (the writers are gone) or `patience` is over.
  std::optional<std::string> last_line(std::chrono::milliseconds patience);

 private:
  explicit OutputTail(UniqueFd reader);
  void read_all(std::stop_token stop);
  void keep(std::string line);

  UniqueFd reader_;
  std::mutex mutex_;
  std::condition_variable ended_changed_;
  bool ended_ = false;
  std::string partial_;
  std::deque<std::string> lines_;
  // Last, so that it ends before what it uses goes.
  StoppableThread thread_;
};

}  // namespace deziv
