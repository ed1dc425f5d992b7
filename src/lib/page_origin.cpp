/*
 * Decides by text alone which addresses belong to the program and which built-in file a request
 * gets. Requests are judged twice: is_own_page_uri looks at the origin, page_resource_path at the
 * path. The functions keep no state.
 */
#include "lib/page_origin.hpp"

namespace deziv {
namespace {

// The size test comes first: with a suffix longer than the text the subtraction would wrap around
// and substr would throw.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Works from a list of allowed characters, so slashes, backslashes and percent signs are refused
// without being named. Dots inside a name are fine: "a..b" passes, ".." does not.
bool is_plain_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  for (char c : segment) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '-' || c == '_' || c == '@';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

std::string page_url(std::string_view page) {
  return std::string(kPageScheme) + "://" + kPageHost + "/" + std::string(page);
}

bool is_own_page_uri(std::string_view uri) {
  std::string origin = std::string(kPageScheme) + "://" + kPageHost;
  if (uri.substr(0, origin.size()) != origin) return false;
  std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string content_security_policy() {
  std::string scheme = std::string(kPageScheme) + ":";
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: " +
         scheme + "; font-src 'self' data:; connect-src 'self' " + scheme +
         "; object-src 'none'; base-uri 'self'; frame-ancestors 'none'";
}

// "/icons/128x128.png" loses its slash, then "icons/", and becomes
// "/com/zelvik/voice/icons/128x128.png". "/icons/a/b.png" still holds a slash after that and is
// refused, as is "/", which leaves an empty name.
std::optional<std::string> page_resource_path(std::string_view request_path) {
  if (request_path.empty() || request_path.front() != '/') return std::nullopt;
  std::string_view rest = request_path.substr(1);
  std::string folder = "/ui/";
  if (rest.substr(0, 6) == "icons/") {
    folder = "/icons/";
    rest.remove_prefix(6);
  }
  // One plain file name: the assets have no sub-folders to walk into.
  if (!is_plain_segment(rest)) return std::nullopt;
  return std::string(kResourcePrefix) + folder + std::string(rest);
}

// Matches lower-case endings only. A new kind of asset needs a line here: a script served under
// the fallback type would be blocked by the nosniff header.
std::string_view page_content_type(std::string_view resource_path) {
  if (ends_with(resource_path, ".html")) return "text/html";
  if (ends_with(resource_path, ".js") || ends_with(resource_path, ".mjs")) {
    return "text/javascript";
  }
  if (ends_with(resource_path, ".css")) return "text/css";
  if (ends_with(resource_path, ".png")) return "image/png";
  if (ends_with(resource_path, ".svg")) return "image/svg+xml";
  if (ends_with(resource_path, ".json")) return "application/json";
  if (ends_with(resource_path, ".woff2")) return "font/woff2";
  return "application/octet-stream";
}

}  // namespace deziv
