/*
 * Registers the commands that preview the cue, list output devices and report whether ducking can
 * apply. The preview runs as a worker command because it blocks until the playback side answers
 * over a one-shot channel; the other two only read the core state and answer at once.
 */
#include "audio/cue_commands.hpp"

#include "audio/capture.hpp"
#include "playback/cue_request.hpp"
#include "sound/device_names.hpp"

namespace deziv {
namespace {

constexpr const char* kWorkerStopped = "Cue playback worker stopped";

CommandResult test_cue(CoreState& core, const Invocation&) {
  const Config settings = core.capture->settings();
  auto [reply, answer] = make_oneshot<Result<void>>();
  CuePreview preview{settings.cue_volume, settings.cue_sound, settings.cue_device,
                     std::move(reply)};
  if (!core.cues || !core.cues->send(std::move(preview))) return fail(kWorkerStopped);
  // No answer at all is reported as a stopped worker, whereas an answer holding an error passes on
  // its own text.
  auto played = answer.wait();
  if (!played) return fail(kWorkerStopped);
  if (!played->ok()) return fail(played->error());
  return Json(nullptr);
}

}  // namespace

void add_cue_commands(CommandSurface& surface) {
  surface.add("test_cue", Runs::Worker, {}, test_cue);
  surface.add("list_output_devices", Runs::AtOnce, {},
              [](CoreState& core, const Invocation&) -> CommandResult {
                if (!core.output) return Json::array();
                return Json(list_output_device_names(*core.output));
              });
  surface.add("ducking_available", Runs::AtOnce, {},
              [](CoreState& core, const Invocation&) -> CommandResult {
                return Json(core.other_audio_treated);
              });
}

}  // namespace deziv
