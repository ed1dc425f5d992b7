#pragma once

// A TCP socket listening on 127.0.0.1. Holding one on the runtime lock port is
// what marks this instance as the one that may dictate; nothing ever accepts on
// it.

#include <cstdint>
#include <string>

#include "base/unique_fd.hpp"

namespace deziv {

struct ListenAttempt {
  UniqueFd socket;  // valid on success
  int error = 0;    // errno of the failed step otherwise
  std::string description;

  bool ok() const { return socket.valid(); }
  bool address_in_use() const;
};

// Opens a close-on-exec socket with address reuse, binds it to 127.0.0.1:port
// and listens with a backlog of 128.
ListenAttempt listen_on_loopback(std::uint16_t port);

}  // namespace deziv
