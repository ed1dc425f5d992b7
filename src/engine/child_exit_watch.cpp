#include "engine/child_exit_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/unique_fd.hpp"

namespace deziv {

// Shared with the thread, so that a thread whose watch was destroyed by its
// own handler still finds it.
struct ChildExitWatch::State {
  struct Target {
    UniqueFd pidfd;
    std::uint64_t token = 0;
  };

  Handler on_exit;
  UniqueFd wake_fd;
  std::mutex mutex;
  std::optional<Target> next;
  // The watch's thread, while it runs the handler.
  std::optional<std::thread::id> in_handler;
  std::condition_variable handler_returned;

  void wake() const {
    const std::uint64_t one = 1;
    // A counter that cannot take more already means "wake up".
    [[maybe_unused]] auto written = ::write(wake_fd.get(), &one, sizeof one);
  }

  void run(const std::stop_token& stop) {
    // The wake-up descriptor ends the poll when a stop is requested.
    std::stop_callback wake_on_stop(stop, [this] { wake(); });
    // Only this thread touches the descriptor it polls, so it is never
    // closed under a poll.
    std::optional<Target> current;
    while (!stop.stop_requested()) {
      {
        std::lock_guard lock(mutex);
        if (next) {
          current = std::move(next);
          next.reset();
        }
      }
      pollfd fds[2] = {{wake_fd.get(), POLLIN, 0},
                       {current ? current->pidfd.get() : -1, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR || errno == ENOMEM) continue;
        return;
      }
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto drained = ::read(wake_fd.get(), &count, sizeof count);
      }
      // A pidfd turns readable when its process has ended.
      if (current && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        const std::uint64_t token = current->token;
        current.reset();
        report(token);
      }
    }
  }

  void report(std::uint64_t token) {
    {
      std::lock_guard lock(mutex);
      in_handler = std::this_thread::get_id();
    }
    on_exit(token);
    {
      std::lock_guard lock(mutex);
      in_handler.reset();
    }
    handler_returned.notify_all();
  }
};

ChildExitWatch::ChildExitWatch(Handler on_exit) : state_(std::make_shared<State>()) {
  state_->on_exit = std::move(on_exit);
  state_->wake_fd = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state_->wake_fd.valid()) return;
  try {
    thread_ = StoppableThread([state = state_](std::stop_token stop) { state->run(stop); });
  } catch (const std::system_error&) {
    // Without its thread the watch reports nothing; the owner still finds a
    // dead child the next time it looks.
  }
}

// The handler may drop the last reference to the watch's owner; the thread
// then ends by itself once the handler returns (see StoppableThread).
ChildExitWatch::~ChildExitWatch() = default;

void ChildExitWatch::watch(int pidfd, std::uint64_t token) {
  if (pidfd < 0 || !thread_.joinable()) return;
  UniqueFd copy(::fcntl(pidfd, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->next = State::Target{std::move(copy), token};
  }
  state_->wake();
}

void ChildExitWatch::wait_for_handler() {
  std::unique_lock lock(state_->mutex);
  state_->handler_returned.wait(lock, [&] {
    return !state_->in_handler || *state_->in_handler == std::this_thread::get_id();
  });
}

}  // namespace deziv
