#pragma once

// Requests to the cue worker, which plays them strictly one after another.

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "settings/config.hpp"

namespace deziv {

// The dictation state changed (or the settings did): play the start or stop
// cue when `active` differs from what the worker last saw.
struct CueStateChanged {
  bool active = false;
  bool play_cues = true;
  float volume = 1.0f;
  CueSound style = CueSound::Glass;
  std::optional<std::string> device;
  Ducking ducking = Ducking::Off;
};

// Play a style's start and stop sounds for the settings page's preview.
struct CuePreview {
  float volume = 1.0f;
  CueSound style = CueSound::Glass;
  std::optional<std::string> device;
  OneShotSender<Result<void>> reply;
};

// Answered once every earlier request has been played.
struct CueSync {
  OneShotSender<std::monostate> reply;
};

using CueRequest = std::variant<CueStateChanged, CuePreview, CueSync>;

// The sending end of the cue worker's queue, shared by everyone who asks for
// cues. Sending never blocks.
class CueSender {
 public:
  explicit CueSender(Sender<CueRequest> sender) : sender_(std::move(sender)) {}

  bool send(CueRequest request) {
    std::lock_guard lock(mutex_);
    return sender_.send(std::move(request));
  }

  // Closing lets the worker finish what is queued and end.
  void close() {
    std::lock_guard lock(mutex_);
    sender_.close();
  }

 private:
  std::mutex mutex_;
  Sender<CueRequest> sender_;
};

}  // namespace deziv
