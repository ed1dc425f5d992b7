#pragma once

// Points this test process at the private PulseAudio daemon that
// tests/harness/pulse.sh started (the CTest fixture "pulse"). Call it before
// the first ALSA call: ALSA reads its configuration, with the private HOME's
// .asoundrc, only once.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace deziv::testing {

// The error text, or "" once the environment is set.
inline std::string use_pulse_harness() {
  const char* dir = std::getenv("DEZIV_PULSE_DIR");
  if (dir == nullptr || *dir == '\0') {
    return "DEZIV_PULSE_DIR is not set: run this test through CTest (fixture \"pulse\") or "
           "after tests/harness/pulse.sh start DIR";
  }
  const std::string root = dir;
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
  setenv("PULSE_RUNTIME_PATH", (root + "/runtime").c_str(), 1);
  setenv("PULSE_STATE_PATH", (root + "/state").c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + root + "/runtime/native").c_str(), 1);
  return "";
}

// Runs "pulse.sh COMMAND DIR" on the daemon of use_pulse_harness() (for
// example "unplug-mic") and waits for it; the error text, or "" when it
// succeeded.
inline std::string run_pulse_harness(const std::string& command) {
  const char* dir = std::getenv("DEZIV_PULSE_DIR");
  if (dir == nullptr || *dir == '\0') return "DEZIV_PULSE_DIR is not set";
  std::string script = DEZIV_PULSE_SCRIPT;
  std::string bash = "bash";
  std::string word = command;
  std::string folder = dir;
  char* argv[] = {bash.data(), script.data(), word.data(), folder.data(), nullptr};
  // Only the standard streams go along: the daemons that "start" leaves
  // running would otherwise hold on to whatever else is open here, such as
  // the pipe CTest reads this test's output from.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "bash", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return "couldn't run pulse.sh " + command;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return "couldn't wait for pulse.sh " + command;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return "pulse.sh " + command + " failed";
}

}  // namespace deziv::testing
