/*
 * Registers two commands. The preview takes a snapshot of the settings, queues a request to the
 * cue worker and blocks until its one-shot reply arrives, hence its place on a worker; the other
 * only reads a flag.
 */
#include "playback/cue_commands.hpp"

namespace deziv {
namespace {

constexpr const char* kWorkerStopped = "Cue playback worker stopped";

CommandResult test_cue(const CueCommandParts& parts) {
  const Config settings = parts.settings();
  auto [reply, answer] = make_oneshot<Result<void>>();
  CuePreview preview{settings.cue_volume, settings.cue_sound, settings.cue_device,
                     std::move(reply)};
  if (!parts.cues || !parts.cues->send(std::move(preview))) return fail(kWorkerStopped);
  // No answer at all means the worker is gone; an answer holding an error is a playback failure.
  auto played = answer.wait();
  if (!played) return fail(kWorkerStopped);
  if (!played->ok()) return fail(played->error());
  return Json(nullptr);
}

}  // namespace

void add_cue_commands(CommandSurface& surface, CueCommandParts parts) {
  auto shared = std::make_shared<const CueCommandParts>(std::move(parts));
  surface.add("test_cue", Runs::Worker, {},
              [shared](const Invocation&) { return test_cue(*shared); });
  surface.add("ducking_available", Runs::AtOnce, {}, [shared](const Invocation&) -> CommandResult {
    return Json(shared->other_audio_treated);
  });
}

}  // namespace deziv
