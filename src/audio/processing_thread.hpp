#pragma once

// The processing thread of one arming: drains the chunk queue, reports the
// microphone level and hands the chunks to the phrase segmenter.

#include <chrono>
#include <memory>
#include <stop_token>

#include "audio/capture_shared.hpp"
#include "audio/capture_thread.hpp"
#include "audio/transcription_job.hpp"
#include "base/channel.hpp"
#include "base/event_sink.hpp"

namespace deziv {

inline constexpr auto kChunkWait = std::chrono::milliseconds(100);
inline constexpr auto kLevelInterval = std::chrono::milliseconds(80);

struct ProcessingThreadParts {
  Receiver<AudioChunk> chunks;
  std::shared_ptr<CaptureShared> shared;
  std::shared_ptr<EventSink> events;
  Sender<TranscriptionJob> jobs;
};

// Runs until a stop is requested or the chunk queue closes. A phrase still
// being collected then is dropped, not transcribed.
void run_processing_thread(std::stop_token stop, ProcessingThreadParts parts);

}  // namespace deziv
