#pragma once

// The parts of an address, read the way the HTTP client reads it, so that a
// check on an address judges the server a request would really reach.

#include <optional>
#include <string>
#include <string_view>

namespace deziv {

struct UrlParts {
  std::string scheme;
  // An IPv6 host keeps its brackets ("[::1]").
  std::string host;
  // Whether the address carries a user name or password, a query or a
  // fragment: parts an address of a server's root has no use for.
  bool credentials = false;
  bool query_or_fragment = false;
};

// Nothing when the text is not an address with a scheme and a host.
std::optional<UrlParts> split_url(std::string_view url);

}  // namespace deziv
