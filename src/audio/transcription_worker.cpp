/*
 * Turns recorded phrases into delivered text, one at a time, and keeps those whose request fails.
 * The worker thread hands each job to transcribe_job, which copies the settings, encodes a WAV,
 * gets its text through recognise and passes it on unless it is an answer to silence.
 * retry_unsent_phrase sends a kept WAV through the same recognise on another thread. The two share
 * the engines, the output, the capture state and the kept phrases, but each uses its own HTTP
 * session.
 */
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
#include "base/event_names.hpp"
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
  // The flag changes before the status goes out, so the status is built from the new value.
  void set(bool busy) {
    parts_.shared->busy = busy;
    emit_dictation_status(*parts_.app, *parts_.shared, parts_.engine.get(), parts_.remote.get());
  }
  TranscriptionWorkerParts& parts_;
};

}  // namespace

Result<std::string> request_transcript(SpeechEngine* engine, const Config& settings,
                                       std::span<const std::uint8_t> wav) {
  if (!engine || !engine->is_running()) return fail("Engine is not running.");
  const auto body =
      build_multipart_body(settings.language, wav, recogniser_prompt(settings.vocabulary).text);
  // A server that ends meanwhile fails the request at once, however its
  // connection was left, instead of after the time limit.
  HttpClient client(HttpPolicy::this_machine(kRequestTimeout));
  // The check holds the bare pointer for the whole request, so the caller must keep the engine
  // alive until post returns.
  auto answer = client.post(engine->base_url() + "/inference", multipart_content_type(), body,
                            [engine]() -> std::optional<std::string> {
                              if (engine->is_running()) return std::nullopt;
                              return "the speech engine stopped";
                            },
                            kLongestEngineAnswer);
  if (!answer) return fail("transcription request failed: " + answer.error());
  auto transcript = transcript_from_answer(answer.value());
  if (!transcript) return fail("transcription request failed: " + transcript.error());
  // clean_transcript requires valid UTF-8, so bad bytes end here as an error.
  if (auto checked = check_utf8(transcript.value()); !checked) {
    return fail("reading transcription response: " + checked.error());
  }
  return transcript;
}

Result<std::string> recognise(SpeechEngine* engine, RemoteEngine* remote, HttpSession& session,
                              const Config& settings, std::span<const std::uint8_t> wav) {
  if (settings.engine_location == EngineLocation::Remote) {
    if (!remote) return fail("Engine is not running.");
    return remote->transcribe(session, settings, wav);
  }
  return request_transcript(engine, settings, wav);
}

Json unsent_phrases_json(UnsentPhrases& unsent, EventSink& events) {
  Json list = Json::array();
  for (const UnsentPhrase& phrase : unsent.list([&events](const std::string& line) { events.log(line); })) {
    list.push_back(unsent_phrase_to_json(phrase));
  }
  return list;
}

namespace {

void announce_unsent(AppHandle& app, UnsentPhrases& unsent) {
  app.emit(kUnsentPhrasesEvent, unsent_phrases_json(unsent, app));
}

// Dictation switched from the remote server to this machine while on has no
// local server yet; its next phrase waits for one rather than failing.
Result<void> start_local_engine_after_switch(TranscriptionWorkerParts& parts,
                                             const Config& settings) {
  // Success also covers the cases with nothing to start, so it doesn't promise a running engine;
  // request_transcript checks that itself.
  if (settings.engine_location != EngineLocation::Local || !parts.start_local_engine ||
      !parts.shared->armed || !parts.shared->started_remote) {
    return {};
  }
  if (parts.engine && parts.engine->is_running()) return {};
  return parts.start_local_engine();
}

}  // namespace

void transcribe_job(TranscriptionWorkerParts& parts, const TranscriptionJob& job) {
  const Config settings = parts.shared->settings_copy();
  // The same bytes go to the engine and, after a failure, into the kept phrases, so a retry needs
  // neither the samples nor their rate.
  const std::vector<std::uint8_t> wav = encode_wav(resample_to_16k(job.samples, job.sample_rate));

  BusyScope busy(parts);
  // Called on the spot, so that a failed engine start and a failed request share the one failure
  // path below.
  auto text = [&]() -> Result<std::string> {
    if (auto local = start_local_engine_after_switch(parts, settings); !local) {
      return Error{local.error()};
    }
    return recognise(parts.engine.get(), parts.remote.get(), parts.remote_session, settings, wav);
  }();
  if (!text) {
    parts.app->log(text.error());
    // The user said it once: the recording stays, to be sent again.
    if (parts.unsent) {
      if (auto kept = parts.unsent->keep(wav, text.error()); !kept) {
        parts.app->log("The phrase could not be kept to send again: " + kept.error());
      }
      announce_unsent(*parts.app, *parts.unsent);
    }
    return;
  }
  // Clean-up is forced on for this check only: "[BLANK_AUDIO]" becomes empty text even when the
  // user has clean-up off. Delivery gets the raw answer and cleans it by the user's setting.
  if (is_answer_to_silence(clean_transcript(text.value(), true), job.voiced_seconds)) {
    parts.app->log(kNoSpeechHeard);
    return;
  }
  finish_transcript(*parts.app, *parts.output, text.value(), settings,
                    parts.replacements.rules_for(settings.replacements),
                    parts.shared->typing.next_text());
}

// Unlike transcribe_job, this neither raises the busy flag nor starts a local engine: with the
// local one chosen and stopped, the phrase stays, with "Engine is not running." as its reason.
Result<std::string> retry_unsent_phrase(const UnsentPhraseParts& parts, std::string_view id) {
  if (!parts.unsent) return fail("no kept phrase `" + std::string(id) + "`");
  auto wav = parts.unsent->recording(id);
  if (!wav) return Error{wav.error()};
  const Config settings = parts.shared->settings_copy();
  // The worker may be using its remote_session at this moment, so a retry opens its own.
  HttpSession session;
  auto answer =
      recognise(parts.engine.get(), parts.remote.get(), session, settings, wav.value());
  if (!answer) {
    parts.unsent->set_reason(id, answer.error());
    announce_unsent(*parts.app, *parts.unsent);
    return Error{answer.error()};
  }
  const std::string cleaned = clean_transcript(answer.value(), settings.cleanup);
  const std::string text = TranscriptReplacements(settings.replacements).apply(cleaned);
  // Whatever came back, the phrase has been heard: it goes.
  (void)parts.unsent->discard(id);
  announce_unsent(*parts.app, *parts.unsent);
  // Empty text still counts as success: the phrase is gone, no transcript is announced and the
  // clipboard keeps its content.
  if (text.empty()) return text;
  parts.app->emit(kTranscriptEvent, Json(text));
  // A clipboard failure is only logged, because the phrase is already discarded and the caller
  // still gets its text.
  if (auto copied = set_clipboard_text(*parts.output, text); !copied) {
    parts.app->log("Output failed: " + copied.error());
  }
  return text;
}

StoppableThread start_transcription_worker(TranscriptionWorkerParts parts) {
  return StoppableThread([parts = std::move(parts)](std::stop_token stop) mutable {
    std::size_t dropped = 0;
    // Only a closed queue ends this loop. A stop request alone doesn't wake a waiting recv, so
    // whoever joins the thread must see that the queue closes too.
    while (std::optional<TranscriptionJob> job = parts.jobs.recv()) {
      // Looked at between jobs only. If stop comes during the first of four queued jobs, that one
      // runs to its end and the other three are counted as dropped.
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
