#pragma once

// The capture thread: while dictation is armed it owns the microphone. It
// opens the configured input device (or the system default), turns every
// delivered buffer into a mono chunk for the processing thread, and keeps
// the microphone open: a lost device, a changed `device` setting or the
// return of a configured device that was missing all reopen the stream.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/capture_shared.hpp"
#include "base/channel.hpp"
#include "base/result.hpp"
#include "base/event_sink.hpp"
#include "sound/audio_input.hpp"

namespace deziv {

// Mono samples in -1..1 at the stream's sample rate, one per delivered
// buffer.
using AudioChunk = std::vector<float>;

// Success carries the opened stream's sample rate; failure carries the
// user-facing text.
using CaptureReady = Result<std::uint32_t>;

struct CaptureThreadParts {
  Sender<AudioChunk> chunks;
  // Answered once, with the outcome of the first open attempt.
  OneShotSender<CaptureReady> ready;
  std::shared_ptr<CaptureShared> shared;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<AudioInput> input;
};

// The thread body. Returns once a stop is requested, or when the very first
// open attempt fails (after sending its text on `ready`). After a first
// success it never gives up: a failed reopen is announced once and retried
// every second.
void run_capture_thread(std::stop_token stop, CaptureThreadParts parts);

}  // namespace deziv
