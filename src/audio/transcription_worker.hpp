#pragma once

// The transcription worker: one long-lived thread that takes the captured
// phrases in order, posts each to the recognition server and delivers the
// text. `busy` is set from before the request until delivery has ended.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "audio/capture_shared.hpp"
#include "audio/remote_engine.hpp"
#include "audio/replacements.hpp"
#include "audio/text_output.hpp"
#include "audio/transcription_job.hpp"
#include "audio/unsent_phrases.hpp"
#include "base/channel.hpp"
#include "base/stoppable_thread.hpp"
#include "commands/app_handle.hpp"

namespace deziv {

class SpeechEngine;

struct TranscriptionWorkerParts {
  Receiver<TranscriptionJob> jobs;
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<SpeechEngine> engine;
  std::shared_ptr<CaptureShared> shared;
  std::shared_ptr<TextOutput> output;
  // Where a phrase whose transcription fails is kept to be sent again; none
  // keeps nothing.
  std::shared_ptr<UnsentPhrases> unsent;
  // The worker's own: the replacement rules of the last job's settings.
  ReplacementsCache replacements;
  // The speech server on another machine; none: only the local engine.
  std::shared_ptr<RemoteEngine> remote;
  // The worker's own connection to it, kept from phrase to phrase.
  HttpSession remote_session;
  // Starts the local engine for dictation that was switched to it from the
  // remote server while on; none: never started here.
  std::function<Result<void>()> start_local_engine;
};

// The recogniser's text for a phrase recorded as a WAV file, with the
// settings' language and custom words. The error is the whole line for the
// Activity card, such as "Engine is not running.".
Result<std::string> request_transcript(SpeechEngine* engine, const Config& settings,
                                       std::span<const std::uint8_t> wav);

// The same from the engine the settings choose: the local one as above, or
// the remote server on `session`.
Result<std::string> recognise(SpeechEngine* engine, RemoteEngine* remote, HttpSession& session,
                              const Config& settings, std::span<const std::uint8_t> wav);

// One job, from the settings copy to the status after delivery. A phrase
// whose request fails is kept in `parts.unsent`.
void transcribe_job(TranscriptionWorkerParts& parts, const TranscriptionJob& job);

// Sends a kept phrase again with the settings of now. Its text goes to the
// clipboard and the transcript card, not to the focused window, which is
// the dashboard's when the user asks; then the phrase is let go. A failure
// keeps it with the new reason. Either way the list goes out again
// ("voice://unsent-phrases"). Runs on a thread of its own, beside the worker.
struct UnsentPhraseParts {
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<SpeechEngine> engine;
  std::shared_ptr<CaptureShared> shared;
  std::shared_ptr<TextOutput> output;
  std::shared_ptr<UnsentPhrases> unsent;
  std::shared_ptr<RemoteEngine> remote;
};
Result<std::string> retry_unsent_phrase(const UnsentPhraseParts& parts, std::string_view id);

// The kept phrases, newest first, as the Activity card lists them.
Json unsent_phrases_json(UnsentPhrases& unsent, EventSink& events);

// Runs until the job queue closes. Once asked to stop (at exit, after the
// engine has gone) it drops the phrases still queued instead of sending them
// to an engine that can only fail them, and says on standard error how many
// went; a request under way ends with its engine.
StoppableThread start_transcription_worker(TranscriptionWorkerParts parts);

}  // namespace deziv
