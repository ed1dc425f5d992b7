#pragma once

// The owner of one curl handle, used only inside src/net. Making one sets up
// libcurl for the whole process first, once, whichever thread comes first.

#include <curl/curl.h>

#include <memory>
#include <string>

#include "net/http_policy.hpp"

namespace deziv {

class CurlEasy {
 public:
  // Check with valid(): curl may fail to make a handle.
  CurlEasy();
  // curl keeps the address of the error text, so the owner stays in place.
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;

  bool valid() const { return handle_ != nullptr; }
  CURL* get() const { return handle_.get(); }

  // The policy's options, and those every request shares: certificates
  // verified, no signals (they cannot interrupt resolving on a worker thread).
  void apply(const HttpPolicy& policy);

  // Back to curl's defaults for every option, keeping the open connections,
  // TLS sessions and resolved names.
  void reset();

  // The status of the last response received, 0 before any arrived.
  long status() const;

  // What went wrong with a transfer that ended with `code`: curl's detailed
  // text where it wrote one, its general one otherwise.
  std::string describe(CURLcode code) const;

 private:
  struct Cleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  std::unique_ptr<CURL, Cleanup> handle_;
  char error_[CURL_ERROR_SIZE] = {};
  // The policy's extra CA file, read by curl's TLS set-up of each connection.
  std::string extra_ca_file_;
};

// A list of request headers, freed with its owner.
struct CurlHeaderListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaderList = std::unique_ptr<curl_slist, CurlHeaderListCleanup>;

// Adds one header line ("Name: value"; "Name:" alone stops curl sending a
// header of its own).
void add_header(CurlHeaderList& list, const std::string& line);

}  // namespace deziv
