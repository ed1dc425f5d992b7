/*
 * Sends one HTTP POST through libcurl and returns the body of the answer or an error text.
 * post_for_text builds a new handle for each call and blocks until the transfer ends; meanwhile
 * curl calls collect_body for arriving data and check_give_up for progress, on the same thread.
 * Both write into locals of post_for_text, which therefore need no lock.
 */
#include "audio/transcription_request.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace deziv {
namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Runs once per piece received, and the piece has no terminating zero. curl takes a return other
// than the byte count as a write error and ends the transfer.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

struct GiveUpState {
  const GiveUpCheck* check;
  std::optional<std::string> reason;
};

// A non-zero return makes curl abort with CURLE_ABORTED_BY_CALLBACK. The reason can't travel
// through curl, so it waits in the state for post_for_text.
int check_give_up(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* state = static_cast<GiveUpState*>(target);
  state->reason = (*state->check)();
  return state->reason ? 1 : 0;
}

}  // namespace

Result<std::string> post_for_text(const std::string& url, const std::string& content_type,
                                  std::span<const std::uint8_t> body,
                                  std::chrono::milliseconds limit, const GiveUpCheck& give_up) {
  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("couldn't create an HTTP request");
  const std::string header_line = "Content-Type: " + content_type;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, header_line.c_str()), curl_slist_free_all);
  // curl would otherwise ask the server to confirm a large body first, which
  // costs a round trip on every phrase.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));

  std::string answer;
  char error[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  // curl keeps this pointer without copying, so the body must live until the transfer ends. The
  // explicit size lets it contain zero bytes, where curl would otherwise stop.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  // The server is on this machine: a proxy from the environment must not
  // intercept the request.
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
  GiveUpState give_up_state{&give_up, std::nullopt};
  if (give_up) {
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, check_give_up);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &give_up_state);
    // Progress callbacks are off by default; without this the check would never run.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  }

  const CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_ABORTED_BY_CALLBACK && give_up_state.reason) {
    return fail(*give_up_state.reason);
  }
  // The buffer can stay empty on failure; the code's general description then serves.
  if (code != CURLE_OK) return fail(error[0] ? error : curl_easy_strerror(code));
  return answer;
}

}  // namespace deziv
