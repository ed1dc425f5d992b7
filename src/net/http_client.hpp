#pragma once

// The program's HTTP client: a POST whose answer is collected in memory, the
// readiness probe, and the streamed GET of large files, each under the policy
// the client was made with.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <span>
#include <string>

#include "base/result.hpp"
#include "net/http_policy.hpp"

namespace deziv {

// Asked while a request runs, at least about once a second: a reason to give
// up ends the request at once, with the reason as its error.
using GiveUpCheck = std::function<std::optional<std::string>()>;

// The largest piece of a streamed body handed over at once.
inline constexpr std::size_t kReadBufferSize = 65536;

struct HttpStreamConsumer {
  // Called once, when the final response (after redirects) has arrived with a
  // status below 400 (200-299 with a status failure text) and before any of
  // its body. `total` is its announced length, 0 when unknown. An error
  // aborts the transfer and is returned unchanged.
  std::function<Result<void>(std::uint64_t total)> on_response;
  // Called for each piece of the body, at most kReadBufferSize bytes. An
  // error aborts the transfer and is returned unchanged.
  std::function<Result<void>(const char* data, std::size_t size)> on_body;
};

// How a streamed GET differs from a model download.
struct HttpGetOptions {
  // Names the transfer in its failure texts ("{subject} request failed: ").
  std::string subject = "download";
  // Sent as the Accept header when not empty.
  std::string accept;
  // When set, a final answer whose status is outside 200-299 fails with
  // this text followed by the status, in place of the client's description.
  std::optional<std::string> status_failure;
  // A stop request aborts the transfer within about a second, also while no
  // data arrives; it then fails like a transfer that broke off.
  std::stop_token stop;
};

// A POST's answer, collected in memory.
struct HttpAnswer {
  std::string body;
  // The answer's Content-Type header, "" when it had none.
  std::string content_type;
};

// No limit on the size of a POST's answer.
inline constexpr std::size_t kNoBodyLimit = static_cast<std::size_t>(-1);

// Each request runs on a handle of its own; a client is used by one thread
// at a time. Keeping one handle (and so its connections) between requests
// would happen here, unseen by the callers.
class HttpClient {
 public:
  explicit HttpClient(HttpPolicy policy) : policy_(std::move(policy)) {}

  // POSTs `body` with this Content-Type and returns the answer; a status of
  // 400 or above is an error, and so is an answer longer than `body_limit`
  // bytes, which is not read past the limit. The error is the HTTP client's
  // description, the reason `give_up` gave, or "the answer is longer than
  // {body_limit} bytes".
  Result<HttpAnswer> post(const std::string& url, const std::string& content_type,
                          std::span<const std::uint8_t> body, const GiveUpCheck& give_up = {},
                          std::size_t body_limit = kNoBodyLimit);

  // POSTs an empty body and returns the status that came back, 0 when none
  // did (refused, reset or timed out). A status line that arrived counts even
  // if the rest of the answer did not.
  long probe(const std::string& url);

  // Fetches `url`, handing its body to `consumer` as it arrives, never
  // collected in memory. Failures before the body starts (transport, status
  // 400 or above) read "{subject} request failed: {error}", failures while
  // reading the body "{subject} read error: {error}", with the HTTP client's
  // description as {error}.
  Result<void> get_stream(const std::string& url, const HttpStreamConsumer& consumer,
                          const HttpGetOptions& options = {});

 private:
  HttpPolicy policy_;
};

}  // namespace deziv
