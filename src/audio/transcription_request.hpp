#pragma once

// The one HTTP request of a transcription: the phrase posted to the
// recognition server, its plain-text answer back.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"

namespace deziv {

inline constexpr auto kRequestTimeout = std::chrono::seconds(120);

// Asked while a request runs, at least about once a second: a reason to give
// up ends the request at once, with the reason as its error.
using GiveUpCheck = std::function<std::optional<std::string>()>;

// POSTs `body` with this Content-Type and returns the response body. The
// time limit covers the whole request; a status of 400 or above is an error.
// The error is the HTTP client's description.
Result<std::string> post_for_text(const std::string& url, const std::string& content_type,
                                  std::span<const std::uint8_t> body,
                                  std::chrono::milliseconds limit = kRequestTimeout,
                                  const GiveUpCheck& give_up = {});

}  // namespace deziv
