/*
 * Runs each request on a fresh curl handle set up from the client's policy. A POST gathers its
 * answer in memory and translates curl's result code into an error text, a probe keeps only the
 * status, and a streamed GET is passed on to run_streamed_get once the policy is applied.
 */
#include "net/http_client.hpp"

#include "net/curl_easy.hpp"
#include "net/curl_transfer.hpp"
#include "net/streamed_get.hpp"

namespace deziv {
namespace {

// Claims every byte as handled so the transfer goes on; without a write callback curl would print
// the body to standard output.
std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

}  // namespace

Result<HttpAnswer> HttpClient::post(const std::string& url, const std::string& content_type,
                                    std::span<const std::uint8_t> body, const GiveUpCheck& give_up,
                                    std::size_t body_limit) {
  CurlEasy handle;
  if (!handle.valid()) return fail("couldn't create an HTTP request");
  handle.apply(policy_);
  CurlHeaderList headers;
  add_header(headers, "Content-Type: " + content_type);
  // curl would otherwise ask the server to confirm a large body first, which
  // costs a round trip on every phrase.
  add_header(headers, "Expect:");

  CollectedBody answer{{}, body_limit};
  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  set_post_body(curl, body.data(), body.size());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  // Makes a status of 400 or above end with an error code, which the checks after the transfer
  // then report.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  GiveUpState give_up_state{&give_up, std::nullopt};
  collect_answer(curl, answer, give_up_state);

  const CURLcode code = curl_easy_perform(curl);
  // The two deliberate endings are told apart first, since curl's own text would not name the
  // reason or the limit.
  if (code == CURLE_ABORTED_BY_CALLBACK && give_up_state.reason) {
    return fail(*give_up_state.reason);
  }
  if (code == CURLE_WRITE_ERROR && answer.over_limit) {
    return fail("the answer is longer than " + std::to_string(body_limit) + " bytes");
  }
  if (code != CURLE_OK) return fail(handle.describe(code));
  // The text belongs to the handle, so it is copied into the answer before the handle is freed.
  const char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  return HttpAnswer{std::move(answer.text), type ? type : ""};
}

long HttpClient::probe(const std::string& url) {
  CurlEasy handle;
  if (!handle.valid()) return 0;
  handle.apply(policy_);
  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  set_post_body(curl, nullptr, 0);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  // The result code is ignored: a status may have arrived even though the transfer failed later.
  curl_easy_perform(curl);
  return handle.status();
}

Result<void> HttpClient::get_stream(const std::string& url, const HttpStreamConsumer& consumer,
                                    const HttpGetOptions& options) {
  CurlEasy handle;
  if (!handle.valid()) {
    return fail(options.subject + " request failed: couldn't set up the HTTP client");
  }
  handle.apply(policy_);
  return run_streamed_get(handle, url, consumer, options);
}

}  // namespace deziv
