#pragma once

// Who listens on a TCP port of this machine, read from the kernel's socket
// tables and the processes' open descriptors.

#include <cstdint>
#include <filesystem>
#include <set>

namespace deziv {

// The inodes of the sockets listening on `port` on the loopback or every
// address (IPv4 and IPv6), of any user.
std::set<unsigned long> listening_socket_inodes(std::uint16_t port);

// Whether the process behind `process` (a /proc entry) has one of `inodes`
// open.
bool holds_socket(const std::filesystem::path& process, const std::set<unsigned long>& inodes);

// Whether a process other than this one listens on `port`, so that a server
// started on it would share or lose it.
bool port_held_by_another_process(std::uint16_t port);

}  // namespace deziv
