#pragma once

// How a request reaches its server: the time-outs, the proxy, the redirects
// and the schemes it may use. Every request of the program follows one of the
// two policies below, and CurlEasy::apply is the one place they turn into
// curl options; certificates are always verified there.

#include <chrono>
#include <string>

namespace deziv {

struct HttpPolicy {
  // 0 leaves curl's own limit on connecting (300 s), within total_timeout.
  std::chrono::milliseconds connect_timeout{0};
  // The whole request, answer included; 0 sets no limit.
  std::chrono::milliseconds total_timeout{0};
  // Fails the transfer when not a single byte arrives for this long; 0 never.
  std::chrono::seconds stall_timeout{0};
  // Whether a proxy named in the environment (http_proxy, https_proxy,
  // all_proxy, no_proxy) is used; false connects directly.
  bool environment_proxy = true;
  // How many redirects are followed; 0 follows none, the redirect is then the
  // answer.
  long max_redirects = 0;
  // The schemes the request and every redirect may use, as curl lists them
  // ("http,https"); empty leaves curl's own list.
  std::string schemes;
  // Sent as the User-Agent header when not empty.
  std::string user_agent;
  // A PEM file of CA certificates trusted beside the system's (not instead
  // of them); empty trusts the system's alone.
  std::string extra_ca_file;

  // The recognition server on this machine: a proxy from the environment
  // must not intercept its requests, and `limit` bounds each one whole.
  static HttpPolicy this_machine(std::chrono::milliseconds limit);

  // Servers out on the network (model files, the update feed and packages):
  // connecting may take 30 s, a stall of 60 s without data fails the read but
  // the whole transfer has no limit, up to 5 redirects within `schemes`, the
  // environment's proxy, and the program's name and version as User-Agent.
  static HttpPolicy network(std::string schemes = "http,https");

  // The user's own speech server on another machine: 5 s to connect, 120 s
  // for the whole request, no redirects (a phrase is never posted anywhere
  // but where the user said), the environment's proxy, `schemes` only, and
  // `extra_ca_file` trusted beside the system's authorities.
  static HttpPolicy speech_server(std::string schemes, std::string extra_ca_file);
};

}  // namespace deziv
