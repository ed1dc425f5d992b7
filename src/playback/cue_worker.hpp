#pragma once

// The cue worker: one thread that owns the cue output and serves cue
// requests strictly in order, so a stop cue never overlaps a start cue and a
// preview waits for any cue in progress.

#include <memory>
#include <thread>

#include "base/channel.hpp"
#include "commands/app_handle.hpp"
#include "playback/audio_output.hpp"
#include "playback/cue_player.hpp"
#include "playback/cue_request.hpp"

namespace deziv {

class CueWorker {
 public:
  CueWorker(std::shared_ptr<EventSink> events, std::shared_ptr<AudioOutput> output);

  // Serves requests until the queue closes (every sender gone), then closes
  // the output stream.
  void run(Receiver<CueRequest> requests);

 private:
  void handle(CueStateChanged& change);
  void handle(CuePreview& preview);
  void handle(CueSync& sync);

  std::shared_ptr<EventSink> events_;
  CuePlayer player_;
  bool last_active_ = false;
};

// Starts the worker thread. It ends by itself once every CueSender is gone
// (or the channel is closed); join it after that, or detach it.
std::thread start_cue_worker(Receiver<CueRequest> requests, std::shared_ptr<EventSink> events,
                             std::shared_ptr<AudioOutput> output);

}  // namespace deziv
