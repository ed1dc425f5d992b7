/*
 * Sends one phrase as a multipart POST to the server the settings name and turns the reply into
 * text or a complete failure line. The API in the settings picks the request builder, the endpoint
 * and the answer parser together, afresh on each call. check sends silence down the same path, so
 * it exercises address, key and answer format alike. Calls share the key store and two atomics:
 * whether the last request was answered, and a shutdown count that running requests watch.
 */
#include "audio/remote_engine.hpp"

#include <chrono>
#include <vector>

#include "audio/custom_words.hpp"
#include "audio/engine_answer.hpp"
#include "audio/multipart_body.hpp"
#include "audio/wav_encoding.hpp"
#include "base/utf8.hpp"
#include "engine/remote_server.hpp"

namespace deziv {
namespace {

// Half a second of silence at 16 kHz: enough for every server to take it as
// audio, too short to cost it anything.
constexpr std::size_t kCheckSamples = 8000;

std::string refused_or_failed(long status, const HttpAnswer& answer) {
  if (status == 401 || status == 403) return "The speech server refused the key.";
  const std::string message = server_error_message(answer);
  return "The speech server answered " + std::to_string(status) +
         (message.empty() ? "." : ": " + message);
}

}  // namespace

RemoteEngine::RemoteEngine(std::shared_ptr<RemoteKeyStore> keys) : keys_(std::move(keys)) {}

Result<std::string> RemoteEngine::transcribe(HttpSession& session, const Config& settings,
                                             std::span<const std::uint8_t> wav) {
  // Settings that yield no server end here, before anything is sent, and leave answered_ as it
  // was.
  auto server = remote_server(settings);
  if (!server) return Error{server.error()};

  const std::string prompt = recogniser_prompt(settings.vocabulary).text;
  const std::vector<std::uint8_t> body =
      settings.remote_api == RemoteApi::OpenAi
          ? build_openai_body(settings.remote_model, settings.language, wav, prompt)
          : build_multipart_body(settings.language, wav, prompt);
  HttpPostRequest request;
  request.url = server.value().endpoint(settings.remote_api);
  request.content_type = multipart_content_type();
  request.body = body;
  request.body_limit = kLongestEngineAnswer;
  // Over plain http to another machine anyone on the way could read it.
  if (server.value().key_may_travel()) {
    if (auto key = keys_->get(); key && !key->empty()) {
      request.headers.push_back("Authorization: Bearer " + *key);
    }
  }
  const HttpPolicy policy = HttpPolicy::speech_server(
      settings.remote_allow_http ? "http,https" : "https", settings.remote_ca_file);
  // Comparing counts tells a shutdown during this request from earlier ones: a request begun at 3
  // gives up once shutdown makes it 4, while one begun at 4 runs normally.
  const std::uint64_t shutdowns = shutdowns_;
  const GiveUpCheck give_up = [this, shutdowns]() -> std::optional<std::string> {
    if (shutdowns_ == shutdowns) return std::nullopt;
    return "the speech engine stopped";
  };

  auto reply = session.post(policy, request, give_up);
  // Only an unreachable server gets the second try; once a shutdown has come, the first failure
  // stands.
  if (!reply && session.last_failure().unreachable && shutdowns_ == shutdowns) {
    reply = session.post(policy, request, give_up);
  }
  if (!reply) {
    answered_ = false;
    return fail("Couldn't reach the speech server at " + server.value().host + ": " +
                reply.error());
  }
  // Set before the status is looked at, so a 401 or an unreadable transcript still counts as
  // answered.
  answered_ = true;
  const long status = reply.value().status;
  const HttpAnswer& answer = reply.value().answer;
  if (status < 200 || status > 299) return fail(refused_or_failed(status, answer));

  auto transcript = settings.remote_api == RemoteApi::OpenAi ? transcript_from_json_answer(answer)
                                                             : transcript_from_answer(answer);
  if (!transcript) return fail("reading transcription response: " + transcript.error());
  // The replacements applied to a transcript require valid UTF-8, so malformed text becomes an
  // error here.
  if (auto checked = check_utf8(transcript.value()); !checked) {
    return fail("reading transcription response: " + checked.error());
  }
  return transcript;
}

RemoteCheck RemoteEngine::check(const Config& settings) {
  const std::vector<std::uint8_t> silence = encode_wav(std::vector<float>(kCheckSamples, 0.0f));
  HttpSession session;
  // The clock starts after the silence is encoded, so the latency covers the request and, if there
  // is one, the second try.
  const auto started = std::chrono::steady_clock::now();
  auto answer = transcribe(session, settings, silence);
  RemoteCheck check;
  check.latency_ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count());
  check.ok = answer.ok();
  check.detail = answer ? answer.value() : answer.error();
  return check;
}

void RemoteEngine::shutdown() {
  ++shutdowns_;
  answered_ = false;
}

}  // namespace deziv
