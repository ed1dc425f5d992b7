#pragma once

// The speech server on another machine that the settings name: which
// addresses are taken, where each interface's requests go, and where the key
// may travel.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "settings/config.hpp"

namespace deziv {

// The checks set_config makes on the remote fields, whatever the engine
// location, so that a switch to the remote engine never meets a stored
// address it would refuse. An empty remoteUrl passes: the address may come
// later, and starting the remote engine without one fails.
Result<void> check_remote_settings(const Config& config);

struct RemoteServer {
  // The base address without the slashes it may end in.
  std::string base_url;
  std::string scheme;  // "http" or "https"
  std::string host;    // as the address gives it; an IPv6 host in brackets
  // 127.0.0.0/8, ::1 or localhost: the request never leaves the machine.
  bool loopback = false;

  // Where a phrase is posted for the interface.
  std::string endpoint(RemoteApi api) const;
  // The key goes only where nobody on the way can read it.
  bool key_may_travel() const { return scheme == "https" || loopback; }
};

// The server of a checked remoteUrl; the error is the user-facing text when
// there is none to reach.
Result<RemoteServer> remote_server(const Config& config);

// The remote settings' error when no address is set.
inline constexpr std::string_view kNoRemoteAddress =
    "No speech server address is set. Enter it in Settings under Recognition.";

}  // namespace deziv
