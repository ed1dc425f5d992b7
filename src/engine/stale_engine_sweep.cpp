#include "engine/stale_engine_sweep.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/unique_fd.hpp"
#include "engine/engine.hpp"
#include "engine/engine_dir.hpp"
#include "engine/loopback_listener.hpp"
#include "engine/port_sockets.hpp"

namespace deziv {
namespace {

namespace fs = std::filesystem;

std::string process_name(const fs::path& process) {
  std::ifstream comm(process / "comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Kills the process through a descriptor of its own, so that a number the
// system has meanwhile given to another process is never signalled. The
// descriptor turns readable when the process has ended (a zombie has).
UniqueFd kill_process(pid_t pid) {
  UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!process.valid()) return {};
  if (::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0) != 0) return {};
  return process;
}

}  // namespace

void sweep_stale_engines(const fs::path& engine_executable) {
  {
    auto probe = listen_on_loopback(kRuntimeLockPort);
    // The socket closes at the end of this scope, before the kill.
    if (probe.address_in_use()) return;
  }
  std::error_code error;
  const fs::path ours = fs::weakly_canonical(engine_executable, error);
  const std::set<unsigned long> port_sockets = listening_socket_inodes(kEnginePort);
  const pid_t self = ::getpid();

  std::vector<UniqueFd> killed;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    struct stat info {};
    if (pid == self || ::stat(entry.path().c_str(), &info) != 0 || info.st_uid != ::getuid()) {
      continue;
    }
    std::error_code unreadable;
    const fs::path executable = fs::read_symlink(entry.path() / "exe", unreadable);
    const bool our_engine = !unreadable && !ours.empty() && executable == ours;
    const bool holds_engine_port = process_name(entry.path()) == kEngineExecutable &&
                                   holds_socket(entry.path(), port_sockets);
    if (!our_engine && !holds_engine_port) continue;
    if (UniqueFd process = kill_process(pid); process.valid()) killed.push_back(std::move(process));
  }

  // A killed server's port is free once it has ended.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (const UniqueFd& process : killed) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ended{process.get(), POLLIN, 0};
    if (left.count() > 0) ::poll(&ended, 1, static_cast<int>(left.count()));
  }
}

}  // namespace deziv
