#include "net/http_session.hpp"

#include <optional>

#include "net/curl_easy.hpp"
#include "net/curl_transfer.hpp"

namespace deziv {
namespace {

// Failures where the request cannot have been worked on: the server was not
// found or not reached, or a connection broke before the request was sent.
bool unreachable(CURLcode code, CURL* curl) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return true;
    case CURLE_OPERATION_TIMEDOUT: {
      // Timed out before the request went out: the connect time-out.
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      return pretransfer == 0;
    }
    default:
      return false;
  }
}

}  // namespace

HttpSession::HttpSession() = default;
HttpSession::~HttpSession() = default;
HttpSession::HttpSession(HttpSession&&) noexcept = default;
HttpSession& HttpSession::operator=(HttpSession&&) noexcept = default;

Result<HttpReply> HttpSession::post(const HttpPolicy& policy, const HttpPostRequest& request,
                                    const GiveUpCheck& give_up) {
  last_failure_ = {};
  if (!handle_) handle_ = std::make_unique<CurlEasy>();
  if (!handle_->valid()) {
    handle_.reset();
    last_failure_.reason = "couldn't create an HTTP request";
    return fail(last_failure_.reason);
  }
  // Forgets the last request's options but keeps its open connections and
  // TLS sessions, which are the point of keeping the handle.
  handle_->reset();
  CURL* curl = handle_->get();
  handle_->apply(policy);

  CurlHeaderList headers;
  add_header(headers, "Content-Type: " + request.content_type);
  // curl would otherwise ask the server to confirm a large body first, which
  // costs a round trip on every phrase.
  add_header(headers, "Expect:");
  for (const std::string& line : request.headers) add_header(headers, line);

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  set_post_body(curl, request.body.data(), request.body.size());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  CollectedBody answer{{}, request.body_limit};
  GiveUpState give_up_state{&give_up, std::nullopt};
  collect_answer(curl, answer, give_up_state);

  const CURLcode code = curl_easy_perform(curl);
  long opened = 0;
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &opened);
  connections_opened_ += opened;
  // The header list goes with this function; curl must not keep its address.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  if (code == CURLE_ABORTED_BY_CALLBACK && give_up_state.reason) {
    last_failure_.reason = *give_up_state.reason;
  } else if (code == CURLE_WRITE_ERROR && answer.over_limit) {
    last_failure_.reason =
        "the answer is longer than " + std::to_string(request.body_limit) + " bytes";
  } else if (code != CURLE_OK) {
    last_failure_.reason = handle_->describe(code);
    last_failure_.unreachable = unreachable(code, curl);
  } else {
    const char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    return HttpReply{handle_->status(), HttpAnswer{std::move(answer.text), type ? type : ""}};
  }
  return fail(last_failure_.reason);
}

}  // namespace deziv
