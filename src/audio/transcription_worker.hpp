#pragma once

// The transcription worker: one long-lived thread that takes the captured
// phrases in order, posts each to the recognition server and delivers the
// text. `busy` is set from before the request until delivery has ended.

#include <memory>

#include "audio/capture_shared.hpp"
#include "audio/replacements.hpp"
#include "audio/text_output.hpp"
#include "audio/transcription_job.hpp"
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
  // The worker's own: the replacement rules of the last job's settings.
  ReplacementsCache replacements;
};

// One job, from the settings copy to the status after delivery.
void transcribe_job(TranscriptionWorkerParts& parts, const TranscriptionJob& job);

// Runs until the job queue closes. Once asked to stop (at exit, after the
// engine has gone) it drops the phrases still queued instead of sending them
// to an engine that can only fail them, and says on standard error how many
// went; a request under way ends with its engine.
StoppableThread start_transcription_worker(TranscriptionWorkerParts parts);

}  // namespace deziv
