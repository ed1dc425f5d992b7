#pragma once

// A streamed HTTP GET for large files: the body is handed over piece by piece
// as it arrives and never collected in memory.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace deziv {

inline constexpr std::size_t kReadBufferSize = 65536;

struct HttpStreamConsumer {
  // Called once, when the final response (after redirects) has arrived with a
  // status below 400 (200-299 with a status failure text) and before any of
  // its body. `total` is its announced
  // length, 0 when unknown. An error aborts the transfer and is returned
  // unchanged.
  std::function<Result<void>(std::uint64_t total)> on_response;
  // Called for each piece of the body, at most kReadBufferSize bytes. An
  // error aborts the transfer and is returned unchanged.
  std::function<Result<void>(const char* data, std::size_t size)> on_body;
};

// How a request differs from a model download.
struct HttpGetOptions {
  // Names the transfer in its failure texts ("{subject} request failed: ").
  std::string subject = "download";
  // Sent as the Accept header when not empty.
  std::string accept;
  // The schemes the request and every redirect may use, as curl lists them.
  std::string protocols = "http,https";
  // When set, a final answer whose status is outside 200-299 fails with
  // this text followed by the status, in place of the client's description.
  std::optional<std::string> status_failure;
  // A stop request aborts the transfer within about a second, also while no
  // data arrives; it then fails like a transfer that broke off.
  std::stop_token stop;
};

// Fetches `url`: connection time-out 30 s, a stall of 60 s without data fails
// the read, no limit on the whole transfer, up to 5 redirects, certificates
// verified. Failures before the body starts (transport, status 400 or above)
// read "{subject} request failed: {error}", failures while reading the body
// "{subject} read error: {error}", with curl's description as {error}.
Result<void> http_get_stream(const std::string& url, const HttpStreamConsumer& consumer,
                             const HttpGetOptions& options = {});

// A Content-Length value as an unsigned decimal number with an optional
// leading "+"; 0 when it is not such a number.
std::uint64_t parse_content_length(std::string_view value);

}  // namespace deziv
