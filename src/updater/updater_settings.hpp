#pragma once

// Where the updater looks for releases and which key their packages must be
// signed with. Both are fixed when the program is built (DEZIV_UPDATE_ENDPOINT,
// DEZIV_UPDATE_PUBKEY).
//
// Tests of the whole program serve their own feed, signed with their own key,
// on this machine. They name it in ZELVIK_DEZIV_UPDATE_ENDPOINT, and their key
// in ZELVIK_DEZIV_UPDATE_PUBKEY. Only a loopback address (127.0.0.1 or [::1])
// is accepted there, and only then plain http, for the feed and its packages;
// the key variable counts only together with such an endpoint. Whoever can
// set this program's environment can already replace the program itself, so
// the variables give nobody a power they did not have.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace deziv {

inline constexpr const char* kUpdateEndpointVariable = "ZELVIK_DEZIV_UPDATE_ENDPOINT";
inline constexpr const char* kUpdatePubkeyVariable = "ZELVIK_DEZIV_UPDATE_PUBKEY";

struct UpdaterSettings {
  std::string endpoint;
  // Base64 of a minisign public key file's text.
  std::string pubkey;
  // The endpoint is on this machine: the feed and the packages may then be
  // fetched over plain http from loopback addresses.
  bool loopback = false;
};

// The settings fixed at build time.
UpdaterSettings built_in_updater_settings();

// The built-in settings, or the loopback ones from the environment when
// ZELVIK_DEZIV_UPDATE_ENDPOINT is set. A variable that breaks the rules above
// is an error, never silently ignored.
Result<UpdaterSettings> updater_settings();

// Whether the address names 127.0.0.1 or [::1] as its host.
bool is_loopback_address(std::string_view url);

// Checks an address the updater is about to fetch: https, or http to a
// loopback host when the settings allow it.
Result<void> check_update_address(std::string_view url, const UpdaterSettings& settings);

}  // namespace deziv
