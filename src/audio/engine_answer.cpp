/*
 * Tells transcripts from errors by looking into the body of an answer. Each public function tests
 * for HTML first, so a page recognised as such is neither parsed as JSON nor returned as text. The
 * two transcript functions turn an error into a failed Result, while server_error_message returns
 * a plain string in which empty means nothing readable. No state is kept between calls.
 */
#include "audio/engine_answer.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/json.hpp"
#include "net/http_header.hpp"

namespace deziv {
namespace {

constexpr std::string_view kBlank = " \t\r\n";

std::string lower(std::string_view text) {
  std::string result(text);
  // Bytes of UTF-8 text can be negative as char, which std::tolower does not accept; hence the
  // unsigned char.
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlank);
  // Blank text has to leave here, as substr throws when it starts at npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// By its first tag, or by its declared type together with a tag of a page
// anywhere in it: whisper-server declares its plain-text transcripts as
// "text/html; charset=utf-8", so the type alone says nothing.
bool is_html(const HttpAnswer& answer) {
  const std::string_view type = trim_header_text(answer.content_type);
  const std::string_view start = trimmed(answer.body);
  if (header_starts_with(start, "<!doctype html") || header_starts_with(start, "<html")) {
    return true;
  }
  if (!header_starts_with(type, "text/html") && !header_starts_with(type, "application/xhtml+xml")) {
    return false;
  }
  const std::string folded = lower(answer.body);
  for (const char* tag : {"<html", "<head", "<body", "<title", "<!doctype"}) {
    if (folded.find(tag) != std::string::npos) return true;
  }
  return false;
}

std::string page_title(const std::string& page) {
  // Lowering changes byte for byte, so offsets found in the copy fit the page itself and the title
  // keeps its letter case. In "<title>502</title>" the '>' is at 6 and the end tag at 10, so 3
  // bytes are taken from 7.
  const std::string folded = lower(page);
  const auto open = folded.find("<title");
  if (open == std::string::npos) return "an HTML page";
  const auto text = folded.find('>', open);
  const auto close = folded.find("</title", open);
  // In "<title</title>" the first '>' comes after the end tag, and the unsigned length below would
  // wrap round.
  if (text == std::string::npos || close == std::string::npos || close < text) {
    return "an HTML page";
  }
  const std::string_view title = trimmed(std::string_view(page).substr(text + 1, close - text - 1));
  return title.empty() ? "an HTML page" : std::string(title);
}

Error engine_error(const std::string& message) {
  return fail("the engine answered an error: " + message);
}

// The text of a JSON value, an object's `message` included.
std::string message_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.contains("message") && value["message"].is_string()) {
    return value["message"].get<std::string>();
  }
  return value.dump();
}

// A plain-text error longer than this is a dump, not a message.
constexpr std::size_t kLongestPlainMessage = 300;

}  // namespace

Result<std::string> transcript_from_answer(const HttpAnswer& answer) {
  if (is_html(answer)) return engine_error(page_title(answer.body));
  if (trimmed(answer.body).starts_with('{')) {
    // With exceptions off, a failed parse gives a value that is no object, so speech that merely
    // begins with '{' is still returned as text.
    const Json parsed = Json::parse(answer.body, nullptr, false);
    if (parsed.is_object() && parsed.contains("error")) {
      const Json& error = parsed["error"];
      return engine_error(error.is_string() ? error.get<std::string>() : error.dump());
    }
  }
  return answer.body;
}

Result<std::string> transcript_from_json_answer(const HttpAnswer& answer) {
  if (is_html(answer)) return engine_error(page_title(answer.body));
  const Json parsed = Json::parse(answer.body, nullptr, false);
  if (!parsed.is_object()) return fail("the answer holds no transcript");
  // A null error counts as none: {"error": null, "text": "hi"} gives "hi".
  if (parsed.contains("error") && !parsed["error"].is_null()) {
    return engine_error(message_of(parsed["error"]));
  }
  if (!parsed.contains("text") || !parsed["text"].is_string()) {
    return fail("the answer holds no transcript");
  }
  return parsed["text"].get<std::string>();
}

std::string server_error_message(const HttpAnswer& answer) {
  if (is_html(answer)) {
    const std::string title = page_title(answer.body);
    // Compares with the fallback wording of page_title, so the two must change together.
    return title == "an HTML page" ? "" : title;
  }
  const std::string_view text = trimmed(answer.body);
  if (text.starts_with('{')) {
    const Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_object()) {
      // The order is the priority, and a null moves on to the next key.
      for (const char* key : {"error", "detail", "message"}) {
        if (parsed.contains(key) && !parsed[key].is_null()) return message_of(parsed[key]);
      }
    }
  }
  if (text.empty() || text.size() > kLongestPlainMessage || text.find('\n') != text.npos) {
    return "";
  }
  return std::string(text);
}

}  // namespace deziv
