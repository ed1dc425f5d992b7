#include "engine/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

extern char** environ;

namespace deziv {
namespace {

// posix_spawn's attribute and file-action objects, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Through syscall(): glibc's <sys/pidfd.h> declares its wrapper without C
// linkage for C++.
int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

pid_t wait_retrying(pid_t pid, int* status, int flags) {
  pid_t result;
  do {
    result = ::waitpid(pid, status, flags);
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments,
                                         const SpawnOptions& options) {
  SpawnSetup setup;
  int error = 0;
  if (options.discard_output) {
    error =
        posix_spawn_file_actions_addopen(setup.actions(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!error)
      error = posix_spawn_file_actions_adddup2(setup.actions(), STDOUT_FILENO, STDERR_FILENO);
  }
  if (!error && options.stdout_fd >= 0) {
    error = posix_spawn_file_actions_adddup2(setup.actions(), options.stdout_fd, STDOUT_FILENO);
  }
  if (!error && !options.working_dir.empty()) {
    error = posix_spawn_file_actions_addchdir_np(setup.actions(), options.working_dir.c_str());
  }
  // Whatever descriptors the rest of the program holds (sockets, pipes of the
  // desktop libraries) stay with the program, whether or not they were opened
  // close-on-exec.
  if (!error) error = posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);
  // The child starts with default signal handling and nothing blocked, whatever
  // this process has set up for itself.
  if (!error) {
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    error = posix_spawnattr_setsigdefault(setup.attributes(), &all);
    if (!error) error = posix_spawnattr_setsigmask(setup.attributes(), &none);
    if (!error) {
      error = posix_spawnattr_setflags(setup.attributes(),
                                       POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
  }
  if (error) return fail(std::strerror(error));

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  error = options.search_path ? posix_spawnp(&pid, program.c_str(), setup.actions(),
                                             setup.attributes(), argv.data(), environ)
                              : posix_spawn(&pid, program.c_str(), setup.actions(),
                                            setup.attributes(), argv.data(), environ);
  if (error) return fail(std::strerror(error));
  // The child is not reaped yet, so its id still names it. Opened
  // close-on-exec.
  return ChildProcess(pid, UniqueFd(open_pidfd(pid)));
}

std::string describe_child_end(std::optional<int> wait_status) {
  if (wait_status && WIFEXITED(*wait_status)) {
    return "exit status " + std::to_string(WEXITSTATUS(*wait_status));
  }
  if (wait_status && WIFSIGNALED(*wait_status)) {
    const int signal = WTERMSIG(*wait_status);
    if (const char* name = sigabbrev_np(signal)) return std::string("killed by SIG") + name;
    return "killed by signal " + std::to_string(signal);
  }
  return "status unknown";
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  kill_and_reap();
}

void ChildProcess::kill_and_reap() {
  if (pid_ <= 0) return;
  int status = 0;
  // A child that has already ended is only reaped: its pid may not be signalled
  // once reaped, and until then it cannot be reused.
  if (wait_retrying(pid_, &status, WNOHANG) == 0) {
    ::kill(pid_, SIGKILL);
    wait_retrying(pid_, &status, 0);
  }
  pid_ = -1;
  pidfd_.reset();
}

std::optional<int> ChildProcess::wait() {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  const pid_t result = wait_retrying(pid_, &status, 0);
  pid_ = -1;
  pidfd_.reset();
  if (result < 0) return std::nullopt;
  return status;
}

std::optional<int> ChildProcess::try_wait() {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  if (wait_retrying(pid_, &status, WNOHANG) != pid_) return std::nullopt;
  pid_ = -1;
  pidfd_.reset();
  return status;
}

}  // namespace deziv
