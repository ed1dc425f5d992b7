#pragma once

// The first line a helper process writes on a pipe, such as the address a
// dbus-daemon or the display an Xvfb reports as it starts.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace deziv::testing {

// Throws `failure` when no whole line comes within a minute.
inline std::string read_reported_line(int fd, const std::string& failure) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    char c = 0;
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0 ||
        read(fd, &c, 1) != 1) {
      throw std::runtime_error(failure);
    }
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace deziv::testing
