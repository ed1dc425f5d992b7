#include "engine/output_tail.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace deziv {
namespace {

constexpr std::size_t kLinesKept = 20;
// A line longer than this is cut: a message is shorter, and the memory
// stays bounded whatever the child writes.
constexpr std::size_t kLongestLine = 1000;
// How often the reading thread looks for a stop while nothing comes.
constexpr int kPollMs = 100;

}  // namespace

Result<std::unique_ptr<OutputTail>> OutputTail::open(UniqueFd& writer) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return fail(std::string("couldn't make a pipe: ") + std::strerror(errno));
  }
  writer = UniqueFd(ends[1]);
  return std::unique_ptr<OutputTail>(new OutputTail(UniqueFd(ends[0])));
}

OutputTail::OutputTail(UniqueFd reader)
    : reader_(std::move(reader)),
      thread_([this](std::stop_token stop) { read_all(std::move(stop)); }) {}

OutputTail::~OutputTail() { thread_.stop_and_join(); }

void OutputTail::read_all(std::stop_token stop) {
  char buffer[4096];
  while (!stop.stop_requested()) {
    pollfd ready{reader_.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, kPollMs);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    const ssize_t got = ::read(reader_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Passed on as it comes; a failed write changes nothing here.
    (void)!::write(STDERR_FILENO, buffer, static_cast<std::size_t>(got));
    std::lock_guard lock(mutex_);
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        keep(std::move(partial_));
        partial_.clear();
      } else if (partial_.size() < kLongestLine) {
        partial_ += buffer[i];
      }
    }
  }
  std::lock_guard lock(mutex_);
  if (!partial_.empty()) keep(std::move(partial_));
  partial_.clear();
  ended_ = true;
  ended_changed_.notify_all();
}

void OutputTail::keep(std::string line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  lines_.push_back(std::move(line));
  if (lines_.size() > kLinesKept) lines_.pop_front();
}

std::optional<std::string> OutputTail::last_line(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  ended_changed_.wait_for(lock, patience, [this] { return ended_; });
  if (lines_.empty()) return std::nullopt;
  std::string line = lines_.back();
  const auto end = line.find_last_not_of(" \t\r");
  return line.substr(0, end + 1);
}

}  // namespace deziv
