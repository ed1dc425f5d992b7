/*
 * Runs one GET on a curl handle and passes the final response to a consumer: first the expected
 * length, then the body in pieces. While curl_easy_perform blocks, the header callback looks for
 * the blank line that ends the final headers and calls start_body, the body callback hands on the
 * data, and the progress callback polls for a stop. They share one Transfer, and an error stored
 * there outranks curl's own code once the transfer ends.
 */
#include "net/streamed_get.hpp"

#include <optional>

#include "net/http_header.hpp"

namespace deziv {
namespace {

// What the transfer has seen so far; shared by the curl callbacks.
struct Transfer {
  const CurlEasy* handle = nullptr;
  const HttpStreamConsumer* consumer = nullptr;
  const HttpGetOptions* options = nullptr;
  // Headers of the response being received; a redirect starts a new one.
  std::optional<std::string> content_length;
  bool has_location = false;
  bool body_started = false;
  std::optional<std::string> consumer_error;

  long status() const { return handle->status(); }

  // False aborts the transfer.
  bool start_body() {
    // Set before the consumer is asked, so a refused start is not tried again.
    body_started = true;
    // With the text "HTTP ", status 404 becomes the error "HTTP 404"; 304 fails too, as only 200
    // to 299 pass.
    if (options->status_failure && (status() < 200 || status() > 299)) {
      consumer_error = *options->status_failure + std::to_string(status());
      return false;
    }
    // 0 stands for a missing or unreadable length as well as a true zero.
    std::uint64_t total = content_length ? parse_content_length(*content_length) : 0;
    auto started = consumer->on_response(total);
    if (!started) consumer_error = started.error();
    return started.ok();
  }

  bool is_final_response() const {
    long code = status();
    if (code < 200) return false;                                 // interim (100 Continue)
    // If curl does not follow it, on_body or the end of run_streamed_get starts the body instead.
    if (code >= 300 && code < 400 && has_location) return false;  // redirect to follow
    // Without a status failure text, 400 and above fail in the client.
    return code < 400 || options->status_failure.has_value();
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (header_starts_with(line, "http/")) {
    // A status line opens each response, so a redirect's length and Location must not carry over
    // to the next.
    transfer.content_length.reset();
    transfer.has_location = false;
  } else if (header_starts_with(line, "content-length:")) {
    // The prefix has 15 characters: "Content-Length: 2048" leaves "2048" after trimming.
    transfer.content_length = std::string(trim_header_text(line.substr(15)));
  } else if (header_starts_with(line, "location:")) {
    transfer.has_location = !trim_header_text(line.substr(9)).empty();
  } else if (trim_header_text(line).empty() && !transfer.body_started &&
             transfer.is_final_response()) {
    // Returning fewer bytes than curl passed makes it abort.
    if (!transfer.start_body()) return 0;
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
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
  return static_cast<Transfer*>(user)->options->stop.stop_requested() ? 1 : 0;
}

}  // namespace

Result<void> run_streamed_get(CurlEasy& handle, const std::string& url,
                              const HttpStreamConsumer& consumer, const HttpGetOptions& options) {
  Transfer transfer;
  transfer.handle = &handle;
  transfer.consumer = &consumer;
  transfer.options = &options;
  CurlHeaderList headers;
  if (!options.accept.empty()) add_header(headers, "Accept: " + options.accept);

  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Without a failure text curl itself fails at 400 and above; with one, the status must get
  // through to start_body.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, options.status_failure ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kReadBufferSize));
  // Keeps a proxy's reply to CONNECT out of on_header, which would take its lines for a
  // response's.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (options.stop.stop_possible()) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }

  CURLcode code = curl_easy_perform(curl);
  if (transfer.consumer_error) return fail(*transfer.consumer_error);
  if (code != CURLE_OK) {
    return fail((transfer.body_started ? options.subject + " read error: "
                                       : options.subject + " request failed: ") +
                handle.describe(code));
  }
  // An empty reply body still makes an (empty) file.
  if (!transfer.body_started && !transfer.start_body()) return fail(*transfer.consumer_error);
  return {};
}

}  // namespace deziv
