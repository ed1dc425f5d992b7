#include "playback/cue_worker.hpp"

#include <array>

#include "cues/cue_assets.hpp"

namespace deziv {

using Clock = std::chrono::steady_clock;

CueWorker::CueWorker(std::shared_ptr<EventSink> events, std::shared_ptr<AudioOutput> output,
                     std::shared_ptr<OtherAudio> other_audio, Clock::duration idle_close)
    : events_(std::move(events)),
      player_(std::move(output)),
      other_audio_(std::move(other_audio)),
      idle_close_(idle_close) {}

void CueWorker::run(Receiver<CueRequest> requests, std::stop_token stop) {
  // Closing ends the worker as every sender's going does, after what is
  // queued: a stop cue asked for just before still plays.
  std::stop_callback close_on_stop(stop, [&requests] { requests.close(); });
  for (;;) {
    std::optional<CueRequest> request;
    if (player_.has_stream() && !last_active_) {
      request = requests.recv_until(last_cue_ + idle_close_);
      if (!request && !requests.closed()) {
        player_.close();
        continue;
      }
    } else {
      request = requests.recv();
    }
    if (!request) break;
    std::visit([this](auto& r) { handle(r); }, *request);
  }
  player_.close();
  treat_other_audio(Ducking::Off);
}

void CueWorker::handle(CueStateChanged& change) {
  // Other applications' audio follows every change, of the state and of the
  // setting alike; it is treated before the start cue and given back after
  // the stop cue, so both cues are heard over it.
  if (change.active) treat_other_audio(change.ducking);
  // The flag is tracked even when no cue plays, so turning cues on while
  // recording does not play a late start cue, and the next stop still sounds.
  const bool changed = change.active != last_active_;
  last_active_ = change.active;
  if (changed && change.play_cues && change.volume > 0.0f) {
    const std::array<CueAssetBytes, 1> sound{change.active ? cue_start_sound(change.style)
                                                           : cue_stop_sound(change.style)};
    auto played = play(change.device, change.volume, sound);
    if (!played) events_->log("Recording cue: " + played.error());
  }
  if (!change.active) treat_other_audio(Ducking::Off);
}

void CueWorker::handle(CuePreview& preview) {
  const auto sounds = cue_preview_sounds(preview.style);
  // Nobody may be waiting any more; that is not an error.
  preview.reply.send(play(preview.device, preview.volume, sounds));
}

void CueWorker::handle(CueSync& sync) {
  sync.reply.send(std::monostate{});
}

void CueWorker::treat_other_audio(Ducking mode) {
  if (!other_audio_) return;
  if (auto treated = other_audio_->treat(mode); !treated) {
    events_->log("Other audio while recording: " + treated.error());
  }
}

Result<void> CueWorker::play(const std::optional<std::string>& device, float volume,
                             std::span<const CueAssetBytes> sounds) {
  auto played = player_.play_cue_sounds(device, volume, sounds);
  last_cue_ = Clock::now();
  return played;
}

StoppableThread start_cue_worker(Receiver<CueRequest> requests, std::shared_ptr<EventSink> events,
                                 std::shared_ptr<AudioOutput> output,
                                 std::shared_ptr<OtherAudio> other_audio) {
  return StoppableThread([worker = std::make_shared<CueWorker>(std::move(events), std::move(output),
                                                               std::move(other_audio)),
                          requests = std::move(requests)](std::stop_token stop) mutable {
    worker->run(std::move(requests), std::move(stop));
  });
}

}  // namespace deziv
