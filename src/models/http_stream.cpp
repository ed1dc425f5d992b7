/*
 * Runs one blocking HTTP GET through libcurl and hands the response to a consumer piece by piece.
 * http_get_stream sets up the handle and a Transfer on its stack, which the curl callbacks share.
 * on_header watches each response until the final one, where start_body calls the consumer's
 * on_response; on_body then passes on the data. A callback that refuses leaves its reason in the
 * Transfer and aborts curl, and http_get_stream returns that reason in preference to curl's own.
 */
#include "models/http_stream.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <optional>

#include "base/app_paths.hpp"

namespace deziv {
namespace {

struct CurlEasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

void init_curl_once() {
  // Not every libcurl build makes curl_global_init safe to race with other
  // threads, and downloads start on their own threads.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Line ends are stripped only from the back, because curl passes header lines with their CR LF
// still attached.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Only `text` is lowered, so `prefix` must be given in lower case or it never matches.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// What the transfer has seen so far; shared by the curl callbacks.
struct Transfer {
  // The three pointers are borrowed from http_get_stream, which outlasts every callback because
  // the transfer blocks.
  CURL* handle = nullptr;
  const HttpStreamConsumer* consumer = nullptr;
  const HttpGetOptions* options = nullptr;
  // Headers of the response being received; a redirect starts a new one.
  std::optional<std::string> content_length;
  bool has_location = false;
  // Set on the first start_body() and tested before each call, so on_response runs at most once
  // per transfer.
  bool body_started = false;
  std::optional<std::string> consumer_error;

  long status() const {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  // False aborts the transfer.
  bool start_body() {
    body_started = true;
    // The consumer hasn't been called yet, so a refused status such as 404 reaches it neither as a
    // response nor as data.
    if (options->status_failure && (status() < 200 || status() > 299)) {
      consumer_error = *options->status_failure + std::to_string(status());
      return false;
    }
    std::uint64_t total = content_length ? parse_content_length(*content_length) : 0;
    auto started = consumer->on_response(total);
    if (!started) consumer_error = started.error();
    return started.ok();
  }

  // Tells whether the headers just ended belong to the response whose body is wanted. A 302 with a
  // Location is not final, as curl goes on to the next address; a 304 without one is.
  bool is_final_response() const {
    long code = status();
    if (code < 200) return false;                                 // interim (100 Continue)
    if (code >= 300 && code < 400 && has_location) return false;  // redirect to follow
    // Without a status failure text, 400 and above fail in the client.
    return code < 400 || options->status_failure.has_value();
  }
};

// curl calls this once per complete header line, not null-terminated. Returning anything but the
// full length aborts the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (starts_with_ignoring_case(line, "http/")) {
    // A status line opens a new response, so the length a redirect announced must not be taken for
    // the size of the file behind it.
    transfer.content_length.reset();
    transfer.has_location = false;
  } else if (starts_with_ignoring_case(line, "content-length:")) {
    transfer.content_length = std::string(trim(line.substr(15)));
  } else if (starts_with_ignoring_case(line, "location:")) {
    // The blank line ends the headers. Starting here rather than at the first data lets the
    // consumer learn the size before a byte of the body arrives.
    transfer.has_location = !trim(line.substr(9)).empty();
  } else if (trim(line).empty() && !transfer.body_started && transfer.is_final_response()) {
    if (!transfer.start_body()) return 0;
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Covers a body whose headers didn't start the consumer.
  if (!transfer.body_started && !transfer.start_body()) return 0;
  auto consumed = transfer.consumer->on_body(data, length);
  if (!consumed) {
    transfer.consumer_error = consumed.error();
    return 0;
  }
  return length;
}

// Called about once a second even while nothing arrives; non-zero aborts.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // This abort sets no consumer_error, so the caller gets curl's own description of it.
  return static_cast<Transfer*>(user)->options->stop.stop_requested() ? 1 : 0;
}

}  // namespace

// Accepts a value only if all of it is one number: " +1024" gives 1024, while "12, 12", "-5" and a
// number too large for 64 bits give 0. A result of 0 may therefore mean an unknown length as well
// as an empty body.
std::uint64_t parse_content_length(std::string_view value) {
  value = trim(value);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return 0;
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size()) return 0;
  return number;
}

Result<void> http_get_stream(const std::string& url, const HttpStreamConsumer& consumer,
                             const HttpGetOptions& options) {
  const std::string request_failed = options.subject + " request failed: ";
  init_curl_once();
  CurlEasy handle(curl_easy_init());
  if (!handle) return fail(request_failed + "couldn't set up the HTTP client");

  Transfer transfer;
  transfer.handle = handle.get();
  transfer.consumer = &consumer;
  transfer.options = &options;
  curl_slist* headers = nullptr;
  // Without an Accept value the list stays null and curl sends its default header.
  if (!options.accept.empty()) {
    headers = curl_slist_append(headers, ("Accept: " + options.accept).c_str());
  }
  // curl keeps only the pointer to the list, so it must stay alive until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers,
                                                                          curl_slist_free_all);
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string user_agent = std::string("zelvik-deziv/") + kAppVersion;

  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  // Signals cannot interrupt resolving on a worker thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Either curl itself fails a status of 400 and above, or, with a failure text given, it lets the
  // response through and start_body() builds the message.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, options.status_failure ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, options.protocols.c_str());
  // Redirects are held to the same protocols as the first request, so none can lead to a scheme
  // the caller didn't list.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, options.protocols.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // A model of several hundred megabytes may take long on a slow line, so the
  // whole transfer has no limit; only a minute without a single byte fails.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 0L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kReadBufferSize));
  // Keeps a proxy's reply to CONNECT away from on_header, where its 200 and blank line would pass
  // for the final response and start the consumer too early.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // A default token can never be stopped, so the callback is left out. curl calls it only with
  // NOPROGRESS switched off.
  if (options.stop.stop_possible()) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }

  CURLcode code = curl_easy_perform(curl);
  // Looked at before the curl code, because a refusal by a callback shows up there only as a
  // general write error.
  if (transfer.consumer_error) return fail(*transfer.consumer_error);
  if (code != CURLE_OK) {
    // curl doesn't fill the buffer for every error; the fixed text for the code stands in when it
    // is empty.
    std::string description = error_text[0] ? error_text : curl_easy_strerror(code);
    return fail((transfer.body_started ? options.subject + " read error: " : request_failed) +
                description);
  }
  // An empty reply body still makes an (empty) file.
  if (!transfer.body_started && !transfer.start_body()) return fail(*transfer.consumer_error);
  return {};
}

}  // namespace deziv
