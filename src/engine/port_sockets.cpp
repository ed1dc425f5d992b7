#include "engine/port_sockets.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace deziv {
namespace {

// Local addresses as the kernel prints them (hexadecimal, the IPv4 address
// in the machine's byte order): the loopback and every address, IPv4 and
// IPv6 (with the IPv4-mapped loopback).
bool loopback_or_any(const std::string& address) {
  static const char* const kAddresses[] = {
      "0100007F", "00000000", "00000000000000000000000000000000",
      "00000000000000000000000001000000", "0000000000000000FFFF00000100007F"};
  for (const char* wanted : kAddresses) {
    if (address == wanted) return true;
  }
  return false;
}

void add_listeners(const char* table_path, std::uint16_t port, std::set<unsigned long>& inodes) {
  std::ifstream table(table_path);
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    unsigned long uid = 0, timeouts = 0, inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeouts >> inode)) {
      continue;
    }
    const auto colon = local.rfind(':');
    if (colon == std::string::npos || state != "0A") continue;  // 0A: listening
    unsigned local_port = 0;
    if (std::sscanf(local.c_str() + colon + 1, "%X", &local_port) != 1 || local_port != port) {
      continue;
    }
    if (loopback_or_any(local.substr(0, colon))) inodes.insert(inode);
  }
}

// The inodes of the sockets the process behind `process` (a /proc entry)
// has open.
std::set<unsigned long> open_socket_inodes(const std::filesystem::path& process) {
  std::set<unsigned long> inodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(process / "fd", error)) {
    auto target = std::filesystem::read_symlink(entry.path(), error);
    if (error) continue;
    unsigned long inode = 0;
    if (std::sscanf(target.c_str(), "socket:[%lu]", &inode) == 1) inodes.insert(inode);
  }
  return inodes;
}

}  // namespace

std::set<unsigned long> listening_socket_inodes(std::uint16_t port) {
  std::set<unsigned long> inodes;
  add_listeners("/proc/net/tcp", port, inodes);
  add_listeners("/proc/net/tcp6", port, inodes);
  return inodes;
}

bool holds_socket(const std::filesystem::path& process, const std::set<unsigned long>& inodes) {
  if (inodes.empty()) return false;
  for (unsigned long inode : open_socket_inodes(process)) {
    if (inodes.contains(inode)) return true;
  }
  return false;
}

bool port_held_by_another_process(std::uint16_t port) {
  std::set<unsigned long> listeners = listening_socket_inodes(port);
  // Sockets of this process's own (a test's stand-in server, for one) do not
  // count.
  for (unsigned long inode : open_socket_inodes("/proc/self")) listeners.erase(inode);
  return !listeners.empty();
}

}  // namespace deziv
