#include "net/http_policy.hpp"

#include "base/app_version.hpp"

namespace deziv {

HttpPolicy HttpPolicy::this_machine(std::chrono::milliseconds limit) {
  HttpPolicy policy;
  policy.total_timeout = limit;
  policy.environment_proxy = false;
  return policy;
}

HttpPolicy HttpPolicy::network(std::string schemes) {
  HttpPolicy policy;
  policy.connect_timeout = std::chrono::seconds(30);
  // A model of several hundred megabytes may take long on a slow line, so the
  // whole transfer has no limit; only a minute without a single byte fails.
  policy.stall_timeout = std::chrono::seconds(60);
  policy.max_redirects = 5;
  policy.schemes = std::move(schemes);
  policy.user_agent = std::string("zelvik-deziv/") + kAppVersion;
  return policy;
}

HttpPolicy HttpPolicy::speech_server(std::string schemes, std::string extra_ca_file) {
  HttpPolicy policy;
  policy.connect_timeout = std::chrono::seconds(5);
  policy.total_timeout = std::chrono::seconds(120);
  policy.schemes = std::move(schemes);
  policy.user_agent = std::string("zelvik-deziv/") + kAppVersion;
  policy.extra_ca_file = std::move(extra_ca_file);
  return policy;
}

}  // namespace deziv
