#pragma once

// The cue worker: one thread that owns the cue output and serves cue
// requests strictly in order, so a stop cue never overlaps a start cue and a
// preview waits for any cue in progress. It also puts the `ducking` setting
// into effect on other applications' audio while dictation is active.
//
// The cue stream stays open between cues while dictation is active, so that
// the stop cue starts at once. While dictation is off it is closed once no
// cue has played for a while: an open stream keeps the sound card awake and
// costs CPU. The next cue opens it again.

#include <chrono>
#include <memory>
#include <stop_token>

#include "base/channel.hpp"
#include "base/event_sink.hpp"
#include "base/stoppable_thread.hpp"
#include "playback/cue_player.hpp"
#include "playback/cue_request.hpp"
#include "playback/other_audio.hpp"
#include "sound/audio_output.hpp"

namespace deziv {

// How long the cue stream stays open after the last cue while dictation is
// off.
inline constexpr std::chrono::seconds kCueStreamIdleClose{30};

class CueWorker {
 public:
  // `other_audio` is null where other applications' audio cannot be
  // treated.
  CueWorker(std::shared_ptr<EventSink> events, std::shared_ptr<AudioOutput> output,
            std::shared_ptr<OtherAudio> other_audio = nullptr,
            std::chrono::steady_clock::duration idle_close = kCueStreamIdleClose);

  // Serves requests until the queue closes (every sender gone) or a stop is
  // requested; either way what was queued before is still served. Then
  // closes the output stream and gives back other applications' audio.
  void run(Receiver<CueRequest> requests, std::stop_token stop = {});

 private:
  void handle(CueStateChanged& change);
  void handle(CuePreview& preview);
  void handle(CueSync& sync);
  void treat_other_audio(Ducking mode);
  Result<void> play(const std::optional<std::string>& device, float volume,
                    std::span<const CueAssetBytes> sounds);

  std::shared_ptr<EventSink> events_;
  CuePlayer player_;
  std::shared_ptr<OtherAudio> other_audio_;
  std::chrono::steady_clock::duration idle_close_;
  std::chrono::steady_clock::time_point last_cue_;
  bool last_active_ = false;
};

// Starts the worker thread. It ends by itself once every CueSender is gone
// (or the channel is closed), and when its owner stops it.
StoppableThread start_cue_worker(Receiver<CueRequest> requests, std::shared_ptr<EventSink> events,
                                 std::shared_ptr<AudioOutput> output,
                                 std::shared_ptr<OtherAudio> other_audio = nullptr);

}  // namespace deziv
