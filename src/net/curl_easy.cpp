#include "net/curl_easy.hpp"

#include <openssl/ssl.h>

#include <mutex>

namespace deziv {
namespace {

void init_curl_once() {
  // Not every libcurl build makes curl_global_init safe to race with other
  // threads, and requests start on many threads.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Adds the policy's CA file to the store that already holds the system's
// authorities: curl's own option for a CA file would replace them.
CURLcode add_extra_authorities(CURL*, void* ssl_context, void* file) {
  auto* context = static_cast<SSL_CTX*>(ssl_context);
  const auto* path = static_cast<const std::string*>(file);
  if (SSL_CTX_load_verify_locations(context, path->c_str(), nullptr) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

}  // namespace

CurlEasy::CurlEasy() {
  init_curl_once();
  handle_.reset(curl_easy_init());
  if (handle_) curl_easy_setopt(handle_.get(), CURLOPT_ERRORBUFFER, error_);
}

void CurlEasy::reset() {
  curl_easy_reset(handle_.get());
  error_[0] = '\0';
  curl_easy_setopt(handle_.get(), CURLOPT_ERRORBUFFER, error_);
}

void CurlEasy::apply(const HttpPolicy& policy) {
  CURL* curl = handle_.get();
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(policy.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(policy.total_timeout.count()));
  if (policy.stall_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(policy.stall_timeout.count()));
  }
  // An empty proxy name turns off the one from the environment.
  if (!policy.environment_proxy) curl_easy_setopt(curl, CURLOPT_PROXY, "");
  if (policy.max_redirects > 0) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, policy.max_redirects);
  }
  if (!policy.schemes.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, policy.schemes.c_str());
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, policy.schemes.c_str());
  }
  if (!policy.user_agent.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERAGENT, policy.user_agent.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!policy.extra_ca_file.empty()) {
    extra_ca_file_ = policy.extra_ca_file;
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_extra_authorities);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &extra_ca_file_);
  }
}

long CurlEasy::status() const {
  long status = 0;
  curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string CurlEasy::describe(CURLcode code) const {
  return error_[0] ? error_ : curl_easy_strerror(code);
}

void add_header(CurlHeaderList& list, const std::string& line) {
  // curl appends in place and returns the head, or nothing (leaving the list
  // as it was) when out of memory.
  if (curl_slist* longer = curl_slist_append(list.get(), line.c_str())) {
    list.release();
    list.reset(longer);
  }
}

}  // namespace deziv
