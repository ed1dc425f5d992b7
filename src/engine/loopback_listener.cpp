#include "engine/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace deziv {
namespace {

ListenAttempt failed(int error) {
  ListenAttempt attempt;
  attempt.error = error;
  attempt.description = std::strerror(error);
  return attempt;
}

}  // namespace

bool ListenAttempt::address_in_use() const {
  return !ok() && error == EADDRINUSE;
}

ListenAttempt listen_on_loopback(std::uint16_t port) {
  // Close-on-exec so that a child (the recognition server) never inherits the
  // lock and keeps it alive after this instance has ended.
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return failed(errno);

  int reuse = 1;
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
    return failed(errno);
  }

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return failed(errno);
  }
  if (::listen(socket.get(), 128) != 0) return failed(errno);

  ListenAttempt attempt;
  attempt.socket = std::move(socket);
  return attempt;
}

}  // namespace deziv
