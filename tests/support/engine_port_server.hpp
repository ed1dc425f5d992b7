#pragma once

// A test's own HTTP server on the engine's port, in place of whisper-server.

#include <httplib.h>
#include <sys/socket.h>

#include "engine/engine.hpp"

namespace deziv::testing {

// Binds `server` to the engine's address the way whisper-server binds it
// (SO_REUSEADDR and SO_REUSEPORT). Connections that whisper-server closed
// first stay in TIME_WAIT on the port for a minute; only a socket with the
// same options may take the port over meanwhile, and the other way round.
inline bool bind_engine_port(httplib::Server& server) {
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(socket, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  });
  return server.bind_to_port(kEngineHost, kEnginePort);
}

}  // namespace deziv::testing
