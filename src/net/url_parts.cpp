/*
 * Splits an address with curl's own URL parser into scheme and host, and notes whether it carries
 * credentials, a query or a fragment.
 */
#include "net/url_parts.hpp"

#include <curl/curl.h>

#include <memory>

namespace deziv {

std::optional<UrlParts> split_url(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  // No default scheme is allowed, so "example.com" alone gives nothing.
  if (!handle ||
      curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  UrlParts parts;
  for (auto [part, target] :
       {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
    char* text = nullptr;
    if (curl_url_get(handle.get(), part, &text, 0) != CURLUE_OK) return std::nullopt;
    *target = text;
    curl_free(text);
  }
  auto present = [&handle](CURLUPart part) {
    char* text = nullptr;
    const bool found = curl_url_get(handle.get(), part, &text, 0) == CURLUE_OK;
    // A missing part leaves text null, which curl_free accepts.
    curl_free(text);
    return found;
  };
  parts.credentials = present(CURLUPART_USER) || present(CURLUPART_PASSWORD);
  parts.query_or_fragment = present(CURLUPART_QUERY) || present(CURLUPART_FRAGMENT);
  return parts;
}

}  // namespace deziv
