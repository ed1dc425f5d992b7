#pragma once

// The callbacks that requests with a body to read give curl: the answer
// collected up to a limit, and the caller's reason to give up asked while the
// transfer runs.

#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>

#include "net/http_client.hpp"

namespace deziv {

// An answer's body, collected until it would pass `limit` bytes.
struct CollectedBody {
  std::string text;
  std::size_t limit;
  bool over_limit = false;
};

// CURLOPT_WRITEFUNCTION for a CollectedBody; ends the transfer past the limit.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target);

// The caller's check and, once it said so, why it gave up.
struct GiveUpState {
  const GiveUpCheck* check;
  std::optional<std::string> reason;
};

// CURLOPT_XFERINFOFUNCTION for a GiveUpState; ends the transfer once the
// check gives a reason.
int check_give_up(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

// Sets the transfer to collect its answer into `body` and, when the caller
// gave a check, to ask `give_up` while it runs. Both must outlive the
// transfer.
void collect_answer(CURL* curl, CollectedBody& body, GiveUpState& give_up);

// A POST of exactly these bytes.
void set_post_body(CURL* curl, const void* data, std::size_t size);

}  // namespace deziv
