#pragma once

// The suite's speech server on another machine (stand_in_speech_server.py)
// for one test: started on a free port of 127.0.0.1, over TLS with a
// certificate authority of its own unless plain, killed when the object goes.

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/unique_fd.hpp"
#include "engine/child_process.hpp"
#include "support/read_line.hpp"
#include "support/temp_dir.hpp"

namespace deziv::testing {

struct StandInOptions {
  bool plain = false;
  // The key it insists on; none takes every request.
  std::optional<std::string> key;
  std::string answer = "Hello from far away.";
};

class StandInSpeechServer {
 public:
  explicit StandInSpeechServer(StandInOptions options = {}) : plain_(options.plain) {
    std::vector<std::string> arguments{DEZIV_SYSTEM_PYTHON, DEZIV_STAND_IN_SPEECH_SERVER,
                                       folder_.path().string(), "--answer", options.answer};
    if (options.plain) arguments.push_back("--plain");
    if (options.key) {
      arguments.push_back("--key");
      arguments.push_back(*options.key);
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    UniqueFd reading(fds[0]);
    UniqueFd writing(fds[1]);
    SpawnOptions spawn;
    spawn.stdout_fd = writing.get();
    auto child = ChildProcess::spawn(arguments.front(), arguments, spawn);
    if (!child) throw std::runtime_error("cannot start the stand-in server: " + child.error());
    child_.emplace(std::move(child).value());
    writing.reset();
    port_ = read_reported_line(reading.get(), "the stand-in server did not report its port");
  }

  // "https://127.0.0.1:{port}" (http when plain).
  std::string url(const std::string& host = "127.0.0.1") const {
    return std::string(plain_ ? "http" : "https") + "://" + host + ":" + port_;
  }
  std::string port() const { return port_; }
  // The authority that signed its certificate, and one that did not.
  std::string ca_file() const { return (folder_.path() / "ca.pem").string(); }
  std::string other_ca_file() const { return (folder_.path() / "other-ca.pem").string(); }

  // Every request it took, oldest first.
  std::vector<Json> requests() const {
    std::vector<Json> list;
    std::ifstream log(folder_.path() / "requests.jsonl");
    for (std::string line; std::getline(log, line);) list.push_back(Json::parse(line));
    return list;
  }
  // The next request is answered with this status and body.
  void answer_next(int status, const std::string& body) {
    std::ofstream(folder_.path() / "next-status") << status << ' ' << body;
  }
  // The next connection is closed without an answer.
  void drop_next() { std::ofstream(folder_.path() / "drop-next") << ""; }

 private:
  TempDir folder_;
  bool plain_;
  std::optional<ChildProcess> child_;
  std::string port_;
};

}  // namespace deziv::testing
