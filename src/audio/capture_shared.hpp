#pragma once

// The record that the dictation object shares with the dictation threads.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "audio/typing_stop.hpp"
#include "settings/config.hpp"

namespace deziv {

struct CaptureShared {
  // The one live copy of the user's settings. Hold the mutex only to copy or
  // replace the record, never across a call.
  mutable std::mutex settings_mutex;
  Config settings;

  std::atomic<std::uint32_t> sample_rate{16000};
  std::atomic<std::uint32_t> device_generation{0};
  std::atomic<bool> armed{false};
  std::atomic<bool> recording{false};
  std::atomic<bool> busy{false};
  // Whether the last start of dictation went to the remote server, so no
  // local server was started for it: a switch to the local engine while on
  // then starts one with the next phrase.
  std::atomic<bool> started_remote{false};
  std::atomic<bool> stream_error{false};

  // The transcription worker types with its tokens; the controller ends the
  // typing when dictation goes off.
  TypingStop typing;

  Config settings_copy() const {
    std::lock_guard lock(settings_mutex);
    return settings;
  }
};

}  // namespace deziv
