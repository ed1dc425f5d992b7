/*
 * Writes the two upload forms straight into a byte vector: the text fields first, then the audio,
 * whose writer also adds the closing boundary. That is why append_file has to be the last call of
 * a builder. The header from multipart_content_type and the parts share kFormBoundary, without
 * which a server could not split the body.
 */
#include "audio/multipart_body.hpp"

namespace deziv {
namespace {

void append(std::vector<std::uint8_t>& body, std::string_view text) {
  body.insert(body.end(), text.begin(), text.end());
}

void append_field(std::vector<std::uint8_t>& body, std::string_view name, std::string_view value) {
  append(body, "--");
  append(body, kFormBoundary);
  append(body, "\r\nContent-Disposition: form-data; name=\"");
  append(body, name);
  append(body, "\"\r\n\r\n");
  append(body, value);
  // This line break belongs to the boundary that follows, not to the value.
  append(body, "\r\n");
}

bool language_is_set(std::string_view language) {
  return !language.empty() && language != "auto";
}

void append_file(std::vector<std::uint8_t>& body, std::span<const std::uint8_t> wav) {
  append(body, "--");
  append(body, kFormBoundary);
  append(body,
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
         "Content-Type: audio/wav\r\n\r\n");
  body.insert(body.end(), wav.begin(), wav.end());
  append(body, "\r\n--");
  append(body, kFormBoundary);
  // The two dashes after the boundary end the whole form; a part added later would be ignored.
  append(body, "--\r\n");
}

}  // namespace

std::string multipart_content_type() {
  return "multipart/form-data; boundary=" + std::string(kFormBoundary);
}

std::vector<std::uint8_t> build_multipart_body(std::string_view language,
                                               std::span<const std::uint8_t> wav,
                                               std::string_view prompt) {
  std::vector<std::uint8_t> body;
  // The 512 bytes are room for the part headers and short fields; a long prompt just makes the
  // vector grow.
  body.reserve(wav.size() + 512);
  append_field(body, "response_format", "text");
  append_field(body, "temperature", "0.0");
  if (language_is_set(language)) append_field(body, "language", language);
  if (!prompt.empty()) append_field(body, "prompt", prompt);
  append_file(body, wav);
  return body;
}

std::vector<std::uint8_t> build_openai_body(std::string_view model, std::string_view language,
                                            std::span<const std::uint8_t> wav,
                                            std::string_view prompt) {
  std::vector<std::uint8_t> body;
  body.reserve(wav.size() + 512);
  append_field(body, "model", model);
  // Asks for the JSON shape that transcript_from_json_answer reads.
  append_field(body, "response_format", "json");
  if (language_is_set(language)) append_field(body, "language", language);
  if (!prompt.empty()) append_field(body, "prompt", prompt);
  append_file(body, wav);
  return body;
}

}  // namespace deziv
