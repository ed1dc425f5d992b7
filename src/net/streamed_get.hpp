#pragma once

// The streamed GET behind HttpClient::get_stream, used only inside src/net:
// the body is handed over piece by piece as it arrives, and only the final
// response's (after redirects and interim answers) ever reaches the consumer.

#include <string>

#include "base/result.hpp"
#include "net/curl_easy.hpp"
#include "net/http_client.hpp"

namespace deziv {

// Runs the GET on `handle`, which already has its policy.
Result<void> run_streamed_get(CurlEasy& handle, const std::string& url,
                              const HttpStreamConsumer& consumer, const HttpGetOptions& options);

}  // namespace deziv
