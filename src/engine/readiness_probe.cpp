/*
 * Maps the status of one blocking probe to a ProbeAnswer; 0 means no HTTP answer, while 500 gives
 * Answered.
 */
#include "engine/readiness_probe.hpp"

#include "net/http_client.hpp"

namespace deziv {

ProbeAnswer probe_server(const std::string& url, std::chrono::milliseconds limit) {
  const long status = HttpClient(HttpPolicy::this_machine(limit)).probe(url);
  if (status == 0) return ProbeAnswer::None;
  return status == 404 ? ProbeAnswer::NotFound : ProbeAnswer::Answered;
}

}  // namespace deziv
