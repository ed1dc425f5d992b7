#include "playback/cue_worker.hpp"

#include <array>

#include "cues/cue_assets.hpp"

namespace deziv {

CueWorker::CueWorker(std::shared_ptr<EventSink> events, std::shared_ptr<AudioOutput> output)
    : events_(std::move(events)), player_(std::move(output)) {}

void CueWorker::run(Receiver<CueRequest> requests) {
  while (auto request = requests.recv()) {
    std::visit([this](auto& r) { handle(r); }, *request);
  }
  player_.close();
}

void CueWorker::handle(CueStateChanged& change) {
  // The flag is tracked even when no cue plays, so turning cues on while
  // recording does not play a late start cue, and the next stop still sounds.
  const bool changed = change.active != last_active_;
  last_active_ = change.active;
  if (!changed || !change.play_cues || !(change.volume > 0.0f)) return;

  const std::array<CueAssetBytes, 1> sound{change.active ? cue_start_sound(change.style)
                                                         : cue_stop_sound(change.style)};
  auto played = player_.play_cue_sounds(change.device, change.volume, sound);
  if (!played) events_->log("Recording cue: " + played.error());
}

void CueWorker::handle(CuePreview& preview) {
  const auto sounds = cue_preview_sounds(preview.style);
  // Nobody may be waiting any more; that is not an error.
  preview.reply.send(player_.play_cue_sounds(preview.device, preview.volume, sounds));
}

void CueWorker::handle(CueSync& sync) {
  sync.reply.send(std::monostate{});
}

std::thread start_cue_worker(Receiver<CueRequest> requests, std::shared_ptr<EventSink> events,
                             std::shared_ptr<AudioOutput> output) {
  return std::thread(
      [worker = std::make_shared<CueWorker>(std::move(events), std::move(output)),
       requests = std::move(requests)]() mutable { worker->run(std::move(requests)); });
}

}  // namespace deziv
