#pragma once

// What the recognition server's answer to a phrase holds: the transcript, or
// an error of the server's (or of a server in front of it) that came back
// with a success status. Such an error is never text for the user's window.

#include <cstddef>
#include <string>

#include "base/result.hpp"
#include "net/http_client.hpp"

namespace deziv {

// The longest answer taken for one phrase; a longer one is no transcript.
inline constexpr std::size_t kLongestEngineAnswer = 100'000;

// The answer's body when it is a transcript. An HTML page or a JSON object
// with an "error" key fails with "the engine answered an error: {message}",
// the message being the error's text or the page's title.
Result<std::string> transcript_from_answer(const HttpAnswer& answer);

// The "text" of an OpenAI-compatible server's JSON answer. An error object
// fails as above; an answer without a "text" fails with "the answer holds no
// transcript".
Result<std::string> transcript_from_json_answer(const HttpAnswer& answer);

// What a server said went wrong, read from an error answer: the message of a
// JSON error ({"error": "..."}, {"error": {"message": "..."}}, {"detail":
// "..."}, {"message": "..."}), the title of an HTML page, or a short plain
// text; empty when it said nothing readable.
std::string server_error_message(const HttpAnswer& answer);

}  // namespace deziv
