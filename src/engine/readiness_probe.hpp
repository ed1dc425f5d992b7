#pragma once

// One readiness probe of the recognition server: a POST with an empty body.

#include <chrono>
#include <string>

namespace deziv {

enum class ProbeAnswer {
  None,      // no HTTP answer: refused, reset or timed out (the server is still loading)
  NotFound,  // a 404: some other program holds the port
  Answered,  // any other status, errors included: the server is up
};

// POSTs an empty body to `url`; `limit` bounds connection and answer together.
ProbeAnswer probe_server(const std::string& url, std::chrono::milliseconds limit);

}  // namespace deziv
