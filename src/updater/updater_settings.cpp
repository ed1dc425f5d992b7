/*
 * Decides which feed address and signing key the updater uses, and whether a given address may be
 * fetched. The built-in pair is the base; a loopback endpoint from the environment replaces it and
 * sets the flag that lets check_update_address accept http.
 */
#include "updater/updater_settings.hpp"

#include <cstdlib>

#include "net/url_parts.hpp"

namespace deziv {

UpdaterSettings built_in_updater_settings() {
  return UpdaterSettings{DEZIV_UPDATE_ENDPOINT, DEZIV_UPDATE_PUBKEY, false};
}

bool is_loopback_address(std::string_view url) {
  auto parts = split_url(url);
  return parts && (parts->host == "127.0.0.1" || parts->host == "[::1]");
}

Result<UpdaterSettings> updater_settings() {
  UpdaterSettings settings = built_in_updater_settings();
  const char* endpoint = std::getenv(kUpdateEndpointVariable);
  const char* pubkey = std::getenv(kUpdatePubkeyVariable);
  if (!endpoint) {
    if (pubkey) {
      return fail(std::string(kUpdatePubkeyVariable) + " is only accepted together with " +
                  kUpdateEndpointVariable);
    }
    return settings;
  }
  if (!is_loopback_address(endpoint)) {
    return fail(std::string(kUpdateEndpointVariable) + " may only name 127.0.0.1 or [::1], not " +
                endpoint);
  }
  settings.endpoint = endpoint;
  // Without the key variable, the loopback feed is still held to the built-in key.
  if (pubkey) settings.pubkey = pubkey;
  settings.loopback = true;
  return settings;
}

Result<void> check_update_address(std::string_view url, const UpdaterSettings& settings) {
  auto parts = split_url(url);
  if (!parts) return fail("not a valid address: " + std::string(url));
  if (parts->scheme == "https") return {};
  if (parts->scheme == "http" && settings.loopback && is_loopback_address(url)) return {};
  return fail("only https addresses are allowed, not " + std::string(url));
}

}  // namespace deziv
