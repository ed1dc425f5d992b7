/*
 * Keeps the replaced installation beside the new one and puts it back when the new version does
 * not prove itself. Two processes work together through a small state file: the watch polls it
 * while holding a pidfd of the new version, and the new version marks it good through
 * settle_update_trial. The state goes from pending to either good or restored, and a later start
 * reads that outcome and clears both the copy and the file. begin_update_trial has to come before
 * start_update_watch, since the watch runs from the kept copy's executable.
 */
#include "updater/update_trial.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/json.hpp"
#include "base/unique_fd.hpp"
#include "updater/process_restart.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long an ended process is given to go after SIGTERM, and after SIGKILL.
constexpr auto kEndGrace = 5s;

// Indexed by the value of TrialState in both directions, so the order here must match the enum's.
constexpr const char* kStateNames[] = {"pending", "good", "restored"};

// Reads errno, so it has to be called before anything else that could change it.
std::string os_error(std::string_view context) {
  return std::string(context) + std::strerror(errno);
}

// For /opt/app and "-trial" this gives /opt/.app-trial. Sharing the parent folder lets the copies
// trade places with a plain rename.
std::filesystem::path beside(const Installation& installation, std::string_view suffix) {
  return installation.dir.parent_path() /
         ("." + installation.dir.filename().string() + std::string(suffix));
}

// Whether the process behind `process` ended within `wait`.
bool ended_within(const UniqueFd& process, std::chrono::milliseconds wait) {
  // A pidfd becomes readable when its process ends, which works for a process that is not our
  // child, where waitpid would not.
  pollfd ready{process.get(), POLLIN, 0};
  for (;;) {
    const int polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
    // A timeout returns 0 and so gives false; only an interrupted poll is tried again.
    if (polled >= 0 || errno != EINTR) return polled > 0;
  }
}

// Signals through the pidfd, so a process that has since been given the same number cannot be hit.
void send_signal(const UniqueFd& process, int signal) {
  ::syscall(SYS_pidfd_send_signal, process.get(), signal, nullptr, 0);
}

// Ends a new version that did not prove itself in time: asked first, then
// made to.
void end_process(const UniqueFd& process) {
  send_signal(process, SIGTERM);
  if (ended_within(process, kEndGrace)) return;
  send_signal(process, SIGKILL);
  ended_within(process, kEndGrace);
}

Result<void> remove_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (error) return fail("couldn't remove " + folder.string() + ": " + error.message());
  return {};
}

// The copy goes before the state file: if this is cut short between the two, the file is still
// there and the next start clears up again.
void forget_trial(const Installation& installation) {
  std::error_code ignored;
  std::filesystem::remove_all(previous_installation(installation), ignored);
  std::filesystem::remove(update_trial_file(installation), ignored);
}

}  // namespace

std::filesystem::path previous_installation(const Installation& installation) {
  return beside(installation, "-previous");
}

std::filesystem::path update_trial_file(const Installation& installation) {
  return beside(installation, "-trial");
}

// An unreadable file, broken JSON, a missing text or an unknown state all give none, which callers
// treat as no trial: the watch then leaves the installation alone.
std::optional<UpdateTrial> read_update_trial(const Installation& installation) {
  std::ifstream file(update_trial_file(installation));
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  const Json trial = Json::parse(text.str(), nullptr, false);
  if (!trial.is_object()) return std::nullopt;
  const auto text_of = [&](const char* key) -> std::optional<std::string> {
    auto found = trial.find(key);
    if (found == trial.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  const auto state = text_of("state");
  const auto version = text_of("version");
  const auto previous = text_of("previousVersion");
  if (!state || !version || !previous) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (*state == kStateNames[i]) return UpdateTrial{static_cast<TrialState>(i), *version, *previous};
  }
  return std::nullopt;
}

// Writes a second file, syncs it and renames it over the first, so the other process reads either
// the old state or the new one, never a part of one.
Result<void> write_update_trial(const Installation& installation, const UpdateTrial& trial) {
  const auto file = update_trial_file(installation);
  const auto written = file.string() + ".new";
  const std::string text = Json{{"state", kStateNames[static_cast<int>(trial.state)]},
                                {"version", trial.version},
                                {"previousVersion", trial.previous_version}}
                               .dump();
  {
    UniqueFd fd(::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid() || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(fd.get()) != 0) {
      return fail(os_error("couldn't note the update's trial: "));
    }
  }
  if (::rename(written.c_str(), file.c_str()) != 0) {
    return fail(os_error("couldn't note the update's trial: "));
  }
  // The rename is an entry in the folder, so the folder is synced as well as the file.
  return sync_folder(file.parent_path());
}

Result<void> begin_update_trial(const Installation& installation,
                                const std::filesystem::path& old_copy, const std::string& version,
                                const std::string& previous_version) {
  const auto previous = previous_installation(installation);
  // A rename cannot replace a folder that still has content, so an older copy has to go first.
  if (auto removed = remove_folder(previous); !removed) return removed;
  if (::rename(old_copy.c_str(), previous.c_str()) != 0) {
    return fail(os_error("couldn't keep the previous version: "));
  }
  // Noted last, so that a pending state of this update is written only once there is a copy to go
  // back to.
  return write_update_trial(installation, {TrialState::Pending, version, previous_version});
}

Result<void> start_update_watch(const Installation& installation,
                                const std::vector<std::string>& arguments) {
  // Everything the child needs is made before the fork: after it, in a
  // process of many threads, only async-signal-safe calls are allowed.
  const auto watcher = previous_installation(installation) / kExecutableName;
  std::vector<std::string> words{watcher.string(), kWatchUpdateFlag, std::to_string(::getpid()),
                                 installation.dir.string(), "--"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `words`, which must not change from here until the exec.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  sigset_t none;
  sigemptyset(&none);

  // The watch outlives this process's image and must be nobody's child to
  // wait for: a child of its own session, left by its parent at once.
  const pid_t child = ::fork();
  if (child < 0) return fail(os_error("couldn't start the watch of the update: "));
  if (child == 0) {
    ::setsid();
    // The second fork lets the first child exit at once, which leaves the watch to be adopted by
    // another process, so this one never has to reap it.
    const pid_t watch = ::fork();
    if (watch == 0) {
      ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::_exit(watch < 0 ? 1 : 0);
  }
  int status = 0;
  // Reaps the short-lived first child; its exit status tells whether the second fork worked.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail("couldn't start the watch of the update");
  }
  return {};
}

// Looks at the state, then waits a little, in turns. The result is true only after the folders
// were exchanged and the restored state was noted.
Result<bool> watch_update_trial(const Installation& installation, pid_t pid,
                                std::chrono::milliseconds limit) {
  // A process that is already gone (ESRCH) ended before it proved itself.
  UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!process.valid() && errno != ESRCH) return fail(os_error("couldn't watch the update: "));
  bool ended = !process.valid();
  const auto deadline = Clock::now() + limit;
  std::optional<UpdateTrial> trial;
  for (;;) {
    // Looked at once more after the end: a version that proved itself and
    // was then quit stays.
    trial = read_update_trial(installation);
    // Good, or no readable trial at all, means there is nothing to undo.
    if (!trial || trial->state != TrialState::Pending) return false;
    if (ended) break;
    // Rounded down to whole milliseconds, so less than 1 ms left counts as time up.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) {
      end_process(process);
      ended = true;
    } else {
      // Waits in slices of at most 100 ms so that a good mark is noticed soon. With 40 ms left it
      // waits only those 40 ms.
      ended = ended_within(process, std::min<std::chrono::milliseconds>(left, 100ms));
    }
  }

  const auto previous = previous_installation(installation);
  // The exchange is a single step, so the installation path always holds a whole folder.
  // Afterwards the version that failed lies at the previous copy's path, where settle_update_trial
  // removes it.
  if (::renameat2(AT_FDCWD, previous.c_str(), AT_FDCWD, installation.dir.c_str(),
                  RENAME_EXCHANGE) != 0) {
    return fail(os_error("couldn't put the previous version back: "));
  }
  trial->state = TrialState::Restored;
  if (auto noted = write_update_trial(installation, *trial); !noted) return Error{noted.error()};
  return true;
}

int run_update_watch(int argc, char** argv) {
  char* end = nullptr;
  const long pid = argc >= 5 ? std::strtol(argv[2], &end, 10) : 0;
  // The argc test comes first because `end` is still null when there are too few words. The test
  // of *end refuses a number with something after it, such as "12x".
  if (argc < 5 || std::strcmp(argv[1], kWatchUpdateFlag) != 0 || pid <= 0 || *end != '\0' ||
      std::strcmp(argv[4], "--") != 0) {
    std::fprintf(stderr, "usage: %s PID INSTALLATION -- ARGUMENTS...\n", kWatchUpdateFlag);
    return 2;
  }
  const Installation installation{argv[3]};
  auto restored = watch_update_trial(installation, static_cast<pid_t>(pid));
  if (!restored) {
    std::fprintf(stderr, "update watch: %s\n", restored.error().c_str());
    return 1;
  }
  if (!restored.value()) return 0;
  // With exactly five words there is nothing after "--", and the program is started without
  // arguments.
  const std::vector<std::string> arguments(argv + 5, argv + argc);
  // On success this process becomes the restored program, so the lines below run only on failure.
  Error failed = replace_process(installation.executable(), arguments);
  std::fprintf(stderr, "update watch: %s\n", failed.message.c_str());
  return 1;
}

// Run by the new version to prove itself and by later starts to clear up, so one update needs two
// calls: the first marks it good, the next forgets it.
std::optional<std::string> settle_update_trial(const Installation& installation,
                                               const std::string& running_version) {
  auto trial = read_update_trial(installation);
  if (!trial) return std::nullopt;
  switch (trial->state) {
    case TrialState::Pending:
      // The watch ends when it reads this; the previous copy stays until the
      // next start.
      if (trial->version == running_version) {
        // A pending trial of another version is left as it is; only the version on trial may vouch
        // for itself.
        trial->state = TrialState::Good;
        if (auto marked = write_update_trial(installation, *trial); !marked) {
          std::fprintf(stderr, "%s\n", marked.error().c_str());
        }
      }
      return std::nullopt;
    case TrialState::Good:
      forget_trial(installation);
      return std::nullopt;
    case TrialState::Restored:
      // The copy beside is the version that could not start.
      forget_trial(installation);
      // `trial` was read into memory, so its versions are still at hand after the file is gone.
      return "The update to " + trial->version + " could not start; " + trial->previous_version +
             " was restored.";
  }
  return std::nullopt;
}

}  // namespace deziv
