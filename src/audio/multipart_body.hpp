#pragma once

// The form the recognition server's /inference endpoint takes: plain-text
// answer, temperature 0, the language unless it is left to the server, the
// user's own words as the recogniser's prompt when there are any, and the
// phrase as audio.wav.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace deziv {

inline constexpr std::string_view kFormBoundary = "----zelvikvoiceFormBoundary7s8d9f";

// "multipart/form-data; boundary=----zelvikvoiceFormBoundary7s8d9f"
std::string multipart_content_type();

// `language` empty or "auto" leaves the language part out, an empty `prompt`
// the prompt part.
std::vector<std::uint8_t> build_multipart_body(std::string_view language,
                                               std::span<const std::uint8_t> wav,
                                               std::string_view prompt = {});

// The form of the OpenAI-compatible /v1/audio/transcriptions: the model, a
// JSON answer, the language and the prompt as above, and the phrase as
// audio.wav; the same boundary.
std::vector<std::uint8_t> build_openai_body(std::string_view model, std::string_view language,
                                            std::span<const std::uint8_t> wav,
                                            std::string_view prompt = {});

}  // namespace deziv
