#include "playback/cue_commands.hpp"

#include <algorithm>

#include "audio/capture.hpp"
#include "playback/alsa_output.hpp"
#include "playback/cue_request.hpp"

namespace deziv {
namespace {

constexpr const char* kWorkerStopped = "Cue playback worker stopped";

CommandResult test_cue(CoreState& core, const Invocation&) {
  const Config settings = core.capture->settings();
  auto [reply, answer] = make_oneshot<Result<void>>();
  CuePreview preview{settings.cue_volume, settings.cue_sound, settings.cue_device,
                     std::move(reply)};
  if (!core.cues || !core.cues->send(std::move(preview))) return fail(kWorkerStopped);
  auto played = answer.wait();
  if (!played) return fail(kWorkerStopped);
  if (!played->ok()) return fail(played->error());
  return Json(nullptr);
}

}  // namespace

std::vector<std::string> list_output_device_names(AudioOutput& output) {
  auto devices = output.output_devices();
  if (!devices) return {};
  std::vector<std::string> names;
  for (std::string& name : devices.value()) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

std::vector<std::string> list_output_device_names() {
  AlsaOutput output;
  return list_output_device_names(output);
}

void add_cue_commands(CommandSurface& surface) {
  surface.add("test_cue", Runs::Worker, {}, test_cue);
  surface.add("list_output_devices", Runs::AtOnce, {},
              [](CoreState&, const Invocation&) -> CommandResult {
                return Json(list_output_device_names());
              });
}

}  // namespace deziv
