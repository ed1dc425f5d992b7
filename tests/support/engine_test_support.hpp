#pragma once

// Helpers for the tests that run recognition servers on the fixed engine ports:
// engine folders with a stand-in whisper-server, process checks and polling.

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "support/fake_app_handle.hpp"
#include "support/temp_dir.hpp"

namespace deziv::testing {

// Polls `condition` every 20 ms until it holds or `timeout` passes.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Whether a process with this id exists (a reaped child no longer does).
inline bool process_exists(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

inline std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline void write_executable(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file) << text;
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// An engine folder whose whisper-server is a shell script. Each launch appends
// its process id to "launches" and writes its arguments to "arguments", both
// in its working directory, then becomes `command` (keeping the process id).
class ScriptedEngineDir {
 public:
  explicit ScriptedEngineDir(const std::string& command) {
    write_executable(dir_.path() / "whisper-server",
                     "#!/bin/sh\n"
                     "echo \"$$\" >> launches\n"
                     "printf '%s\\n' \"$@\" > arguments\n"
                     "exec " +
                         command + "\n");
  }

#ifdef DEZIV_REAL_ENGINE_DIR
  // Runs the real server built by scripts/fetch-engine.
  static ScriptedEngineDir real_server() {
    return ScriptedEngineDir("'" DEZIV_REAL_ENGINE_DIR "/whisper-server' \"$@\"");
  }
#endif
  // Starts and never answers.
  static ScriptedEngineDir silent_server() { return ScriptedEngineDir("sleep 300"); }

  const std::filesystem::path& path() const { return dir_.path(); }

  std::vector<pid_t> launches() const {
    std::vector<pid_t> pids;
    for (const auto& line : read_lines(dir_.path() / "launches")) pids.push_back(std::stoi(line));
    return pids;
  }
  std::vector<std::string> arguments() const { return read_lines(dir_.path() / "arguments"); }

 private:
  TempDir dir_;
};

// The phases of the engine events so far, as "{modelId}:{phase}".
inline std::vector<std::string> phases(const FakeAppHandle& app) {
  std::vector<std::string> found;
  for (const auto& payload : app.payloads("voice://engine-phase")) {
    found.push_back(payload["modelId"].get<std::string>() + ":" +
                    payload["phase"].get<std::string>());
  }
  return found;
}

inline Json phase_event(const std::string& model_id, const std::string& phase,
                        const Json& message = nullptr) {
  Json payload = Json::object();
  payload["modelId"] = model_id;
  payload["phase"] = phase;
  payload["message"] = message;
  return payload;
}

}  // namespace deziv::testing
