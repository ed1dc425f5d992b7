#include "engine/child_exit_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/unique_fd.hpp"

namespace deziv {

// Shared with the thread, so that a thread left detached (see the
// destructor) still finds it.
struct ChildExitWatch::State {
  struct Target {
    UniqueFd pidfd;
    std::uint64_t token = 0;
  };

  Handler on_exit;
  UniqueFd wake_fd;
  std::mutex mutex;
  std::optional<Target> next;
  bool stopping = false;

  void wake() const {
    const std::uint64_t one = 1;
    // A counter that cannot take more already means "wake up".
    [[maybe_unused]] auto written = ::write(wake_fd.get(), &one, sizeof one);
  }

  void run() {
    // Only this thread touches the descriptor it polls, so it is never
    // closed under a poll.
    std::optional<Target> current;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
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
        on_exit(token);
      }
    }
  }
};

ChildExitWatch::ChildExitWatch(Handler on_exit) : state_(std::make_shared<State>()) {
  state_->on_exit = std::move(on_exit);
  state_->wake_fd = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state_->wake_fd.valid()) return;
  try {
    thread_ = std::thread([state = state_] { state->run(); });
  } catch (const std::system_error&) {
    // Without its thread the watch reports nothing; the owner still finds a
    // dead child the next time it looks.
  }
}

ChildExitWatch::~ChildExitWatch() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake();
  // The handler may drop the last reference to the watch's owner; the thread
  // then ends by itself once the handler returns.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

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

}  // namespace deziv
