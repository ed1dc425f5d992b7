#include "engine/child_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/prctl.h>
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

// posix_spawn cannot ask for a parent-death signal, so a child that must end
// with this program is forked. Between fork and exec the child makes only
// async-signal-safe calls; everything it needs is prepared before. An exec
// failure comes back through a close-on-exec pipe that an exec closes.
Result<pid_t> fork_ending_with_parent(const char* program, char* const* argv,
                                      const SpawnOptions& options) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  UniqueFd report_read(report[0]);
  UniqueFd report_write(report[1]);
  const char* working_dir = options.working_dir.empty() ? nullptr : options.working_dir.c_str();
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) return fail(std::strerror(errno));
  if (pid == 0) {
    auto fail_with = [&](int error) {
      (void)!::write(report_write.get(), &error, sizeof error);
      ::_exit(127);
    };
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_with(errno);
    // The parent may have ended before the request above took effect.
    if (::getppid() != parent) ::_exit(127);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.discard_output) {
      const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0) {
        fail_with(errno);
      }
    }
    if (options.stdout_fd >= 0 && ::dup2(options.stdout_fd, STDOUT_FILENO) < 0) fail_with(errno);
    if (options.stderr_fd >= 0 && ::dup2(options.stderr_fd, STDERR_FILENO) < 0) fail_with(errno);
    if (working_dir && ::chdir(working_dir) != 0) fail_with(errno);
    // Every other descriptor closes at the exec, the report pipe with them.
    if (::syscall(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) fail_with(errno);
    if (options.search_path) {
      ::execvp(program, argv);
    } else {
      ::execve(program, argv, environ);
    }
    fail_with(errno);
  }

  report_write.reset();
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    int status = 0;
    wait_retrying(pid, &status, 0);
    return fail(std::strerror(error));
  }
  return pid;
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments,
                                         const SpawnOptions& options) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  if (options.end_with_parent) {
    auto pid = fork_ending_with_parent(program.c_str(), argv.data(), options);
    if (!pid) return Error{pid.error()};
    return ChildProcess(pid.value(), UniqueFd(open_pidfd(pid.value())));
  }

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
  if (!error && options.stderr_fd >= 0) {
    error = posix_spawn_file_actions_adddup2(setup.actions(), options.stderr_fd, STDERR_FILENO);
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
