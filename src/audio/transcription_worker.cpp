#include "audio/transcription_worker.hpp"

#include <cstdio>

#include "audio/custom_words.hpp"
#include "audio/dictation_status.hpp"
#include "audio/engine_answer.hpp"
#include "audio/multipart_body.hpp"
#include "audio/speech_presence.hpp"
#include "audio/text_delivery.hpp"
#include "audio/transcript_cleanup.hpp"
#include "audio/wav_encoding.hpp"
#include "base/utf8.hpp"
#include "engine/speech_engine.hpp"
#include "net/http_client.hpp"

namespace deziv {
namespace {

// The whole request, a long phrase on a slow machine included.
constexpr auto kRequestTimeout = std::chrono::seconds(120);

// Marks the worker busy for one job and emits the status as the flag rises
// and falls, however the job ends.
class BusyScope {
 public:
  explicit BusyScope(TranscriptionWorkerParts& parts) : parts_(parts) { set(true); }
  ~BusyScope() { set(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  void set(bool busy) {
    parts_.shared->busy = busy;
    emit_dictation_status(*parts_.app, *parts_.shared, parts_.engine.get());
  }
  TranscriptionWorkerParts& parts_;
};

}  // namespace

void transcribe_job(TranscriptionWorkerParts& parts, const TranscriptionJob& job) {
  const Config settings = parts.shared->settings_copy();
  const std::vector<std::uint8_t> wav = encode_wav(resample_to_16k(job.samples, job.sample_rate));

  BusyScope busy(parts);
  if (!parts.engine || !parts.engine->is_running()) {
    parts.app->log("Engine is not running.");
    return;
  }
  const auto body =
      build_multipart_body(settings.language, wav, recogniser_prompt(settings.vocabulary).text);
  // A server that ends meanwhile fails the request at once, however its
  // connection was left, instead of after the time limit.
  SpeechEngine& engine = *parts.engine;
  HttpClient client(HttpPolicy::this_machine(kRequestTimeout));
  auto answer = client.post(engine.base_url() + "/inference", multipart_content_type(), body,
                            [&engine]() -> std::optional<std::string> {
                              if (engine.is_running()) return std::nullopt;
                              return "the speech engine stopped";
                            },
                            kLongestEngineAnswer);
  if (!answer) {
    parts.app->log("transcription request failed: " + answer.error());
    return;
  }
  auto transcript = transcript_from_answer(answer.value());
  if (!transcript) {
    parts.app->log("transcription request failed: " + transcript.error());
    return;
  }
  const std::string& text = transcript.value();
  if (auto checked = check_utf8(text); !checked) {
    parts.app->log("reading transcription response: " + checked.error());
    return;
  }
  if (is_answer_to_silence(clean_transcript(text, true), job.voiced_seconds)) {
    parts.app->log(kNoSpeechHeard);
    return;
  }
  finish_transcript(*parts.app, *parts.output, text, settings,
                    parts.replacements.rules_for(settings.replacements),
                    parts.shared->typing.next_text());
}

StoppableThread start_transcription_worker(TranscriptionWorkerParts parts) {
  return StoppableThread([parts = std::move(parts)](std::stop_token stop) mutable {
    std::size_t dropped = 0;
    while (std::optional<TranscriptionJob> job = parts.jobs.recv()) {
      if (stop.stop_requested()) {
        ++dropped;
        continue;
      }
      transcribe_job(parts, *job);
    }
    if (dropped > 0) {
      std::fprintf(stderr, "%zu phrase%s not transcribed yet dropped at exit\n", dropped,
                   dropped == 1 ? "" : "s");
    }
  });
}

}  // namespace deziv
