/*
 * Vets the remote fields of the settings and turns an accepted address into the base URL, scheme,
 * host and loopback flag that requests rely on. The first broken rule ends the checks and its text
 * becomes the error. remote_server repeats these checks before it splits the address, so a server
 * it returns has passed them.
 */
#include "engine/remote_server.hpp"

#include <algorithm>
#include <filesystem>

#include "net/url_parts.hpp"

namespace deziv {
namespace {

constexpr std::size_t kLongestRemoteUrl = 2048;
constexpr std::size_t kLongestRemoteModel = 128;

bool has_control_characters(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as a dotted address; curl has already normalised
  // other spellings of it.
  if (!host.starts_with("127.")) return false;
  // A name such as 127.example.com passes the prefix test but fails here, so over http the key is
  // withheld from it.
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

Error bad_url(const std::string& url, std::string_view why) {
  return fail("invalid remoteUrl `" + url + "`: " + std::string(why));
}

}  // namespace

Result<void> check_remote_settings(const Config& config) {
  const std::string& url = config.remote_url;
  if (!url.empty()) {
    // Comes before bad_url can quote the address, so overlong text or line breaks stay out of the
    // message.
    if (url.size() > kLongestRemoteUrl || has_control_characters(url)) {
      return fail("invalid remoteUrl: not an address");
    }
    const auto parts = split_url(url);
    if (!parts) return bad_url(url, "not an address");
    if (parts->scheme != "https" && parts->scheme != "http") {
      return bad_url(url, "it must start with https:// or http://");
    }
    // Not echoed: the text would carry the password into the log.
    if (parts->credentials) {
      return fail("invalid remoteUrl: it holds a user name or password; set the key instead");
    }
    if (parts->query_or_fragment) return bad_url(url, "it must not have a query or fragment");
    if (parts->scheme == "http" && !config.remote_allow_http) {
      return bad_url(url, "plain http sends speech unencrypted; allow it with remoteAllowHttp");
    }
  }
  if (config.remote_model.size() > kLongestRemoteModel ||
      has_control_characters(config.remote_model)) {
    return fail("invalid remoteModel `" + config.remote_model + "`");
  }
  // Only the form of the path is checked; a file that doesn't exist passes.
  if (!config.remote_ca_file.empty() &&
      (has_control_characters(config.remote_ca_file) ||
       !std::filesystem::path(config.remote_ca_file).is_absolute())) {
    return fail("invalid remoteCaFile `" + config.remote_ca_file + "`: give an absolute path");
  }
  return {};
}

std::string RemoteServer::endpoint(RemoteApi api) const {
  return base_url + (api == RemoteApi::OpenAi ? "/v1/audio/transcriptions" : "/inference");
}

Result<RemoteServer> remote_server(const Config& config) {
  if (config.remote_url.empty()) return fail(std::string(kNoRemoteAddress));
  if (auto checked = check_remote_settings(config); !checked) return Error{checked.error()};
  // The checks have already split this same non-empty text, so parts holds a value.
  const auto parts = split_url(config.remote_url);
  RemoteServer server;
  server.base_url = config.remote_url;
  while (server.base_url.ends_with('/')) server.base_url.pop_back();
  server.scheme = parts->scheme;
  server.host = parts->host;
  server.loopback = is_loopback_host(parts->host);
  return server;
}

}  // namespace deziv
