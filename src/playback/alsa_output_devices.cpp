#include "playback/alsa_output_devices.hpp"

#include <alsa/asoundlib.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>

namespace deziv {

// ALSA's name hints mix real outputs with building blocks of its plugin
// system. The list keeps what leads to speakers by a path that shares the
// card with other programs: "default", the sound servers ("pulse",
// "pipewire"), and per-card entries such as "sysdefault:", "front:",
// "surround51:", "hdmi:" and "iec958:". It leaves out:
// - "null", which discards everything;
// - the mixing and capture halves of the card ("dmix", "dsnoop") that
//   "sysdefault" already reaches;
// - raw card access ("hw", "plughw"), which locks other programs out of the
//   card for as long as the cue stream stays open;
// - converters and effect plugins that are not outputs of their own
//   ("plug", "lavrate", "samplerate", "speexrate", "speex", "upmix",
//   "vdownmix", "a52", "usbstream");
// - bridges to servers that a desktop rarely runs ("jack", "oss").
// Names are matched on the part before any ':' (the card arguments).
bool is_listed_output_name(std::string_view name) {
  static constexpr std::array<std::string_view, 16> kLeftOut{
      "null",      "dmix",  "dsnoop", "hw",       "plughw", "plug",      "lavrate", "samplerate",
      "speexrate", "speex", "upmix",  "vdownmix", "a52",    "usbstream", "jack",    "oss"};
  if (name.empty()) return false;
  const std::string_view base = name.substr(0, name.find(':'));
  for (std::string_view left_out : kLeftOut) {
    if (base == left_out) return false;
  }
  return true;
}

Result<std::vector<std::string>> alsa_output_device_names() {
  void** hints = nullptr;
  if (int err = snd_device_name_hint(-1, "pcm", &hints); err < 0) {
    return fail(std::string("couldn't list audio outputs: ") + snd_strerror(err));
  }
  std::unique_ptr<void*, int (*)(void**)> owned(hints, snd_device_name_free_hint);
  auto take = [](char* text) {
    std::unique_ptr<char, void (*)(void*)> owned_text(text, std::free);
    return text ? std::optional<std::string>(text) : std::nullopt;
  };

  std::vector<std::string> names;
  for (void** hint = hints; *hint != nullptr; ++hint) {
    const std::optional<std::string> name = take(snd_device_name_get_hint(*hint, "NAME"));
    const std::optional<std::string> direction = take(snd_device_name_get_hint(*hint, "IOID"));
    // No IOID means the device works both ways.
    if (!name || (direction && *direction != "Output")) continue;
    if (is_listed_output_name(*name)) names.push_back(*name);
  }
  return names;
}

}  // namespace deziv
