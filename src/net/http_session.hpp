#pragma once

// A POST that keeps its connection: one curl handle lives from one request
// to the next, so requests to the same server reuse the open connection and
// a phrase does not pay for a new TCP and TLS handshake. Every status comes
// back to the caller, who gives it its meaning.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "net/http_client.hpp"
#include "net/http_policy.hpp"

namespace deziv {

class CurlEasy;

struct HttpPostRequest {
  std::string url;
  std::string content_type;
  std::span<const std::uint8_t> body;
  // More header lines ("Name: value").
  std::vector<std::string> headers;
  // Longer answers fail with "the answer is longer than {limit} bytes".
  std::size_t body_limit = kNoBodyLimit;
};

struct HttpReply {
  long status = 0;
  HttpAnswer answer;
};

// Why no reply came: the HTTP client's description, and whether the failure
// was to reach the server at all (resolving, connecting, a connection that
// broke before any answer) rather than while it answered.
struct HttpFailure {
  std::string reason;
  bool unreachable = false;
};

class HttpSession {
 public:
  HttpSession();
  ~HttpSession();
  HttpSession(HttpSession&&) noexcept;
  HttpSession& operator=(HttpSession&&) noexcept;

  // One POST under `policy`; any status is a reply. Used by one thread at a
  // time.
  Result<HttpReply> post(const HttpPolicy& policy, const HttpPostRequest& request,
                         const GiveUpCheck& give_up = {});
  // What the last failed post met; meaningful only after a failure.
  const HttpFailure& last_failure() const { return last_failure_; }
  // How many connections this session has opened so far.
  long connections_opened() const { return connections_opened_; }

 private:
  std::unique_ptr<CurlEasy> handle_;
  HttpFailure last_failure_;
  long connections_opened_ = 0;
};

}  // namespace deziv
