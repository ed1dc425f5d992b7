#include "sound/alsa_devices.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace deziv {
namespace {

constexpr const char* kDefaultDevice = "default";

}  // namespace

// ALSA's name hints mix real devices with building blocks of its plugin
// system. The list keeps what leads to speakers or from a microphone by a
// path that shares the card with other programs: "default", the sound
// servers ("pulse", "pipewire"), and per-card entries such as "sysdefault:",
// "front:", "surround51:", "hdmi:" and "iec958:". It leaves out:
// - "null", which discards everything and records silence;
// - the mixing and snooping halves of the card ("dmix", "dsnoop") that
//   "sysdefault" already reaches;
// - raw card access ("hw", "plughw"), which locks other programs out of the
//   card for as long as a stream stays open;
// - converters and effect plugins that are not devices of their own
//   ("plug", "lavrate", "samplerate", "speexrate", "speex", "upmix",
//   "vdownmix", "a52", "usbstream");
// - bridges to servers that a desktop rarely runs ("jack", "oss").
// Names are matched on the part before any ':' (the card arguments).
bool is_listed_device_name(std::string_view name) {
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

Result<std::vector<std::string>> alsa_device_names(snd_pcm_stream_t direction) {
  const bool capture = direction == SND_PCM_STREAM_CAPTURE;
  void** hints = nullptr;
  if (int err = snd_device_name_hint(-1, "pcm", &hints); err < 0) {
    return fail(std::string("couldn't list audio ") + (capture ? "inputs" : "outputs") + ": " +
                snd_strerror(err));
  }
  std::unique_ptr<void*, int (*)(void**)> owned(hints, snd_device_name_free_hint);
  auto take = [](char* text) {
    std::unique_ptr<char, void (*)(void*)> owned_text(text, std::free);
    return text ? std::optional<std::string>(text) : std::nullopt;
  };

  const std::string wanted = capture ? "Input" : "Output";
  std::vector<std::string> names;
  for (void** hint = hints; *hint != nullptr; ++hint) {
    const std::optional<std::string> name = take(snd_device_name_get_hint(*hint, "NAME"));
    const std::optional<std::string> io = take(snd_device_name_get_hint(*hint, "IOID"));
    // No IOID means the device works both ways.
    if (!name || (io && *io != wanted)) continue;
    if (is_listed_device_name(*name)) names.push_back(*name);
  }
  return names;
}

std::optional<std::string> alsa_default_device(snd_pcm_stream_t direction) {
  // ALSA always defines "default", so ask whether it leads anywhere: with no
  // sound card and no sound server it cannot be opened. A device that is
  // merely busy (held by another program, or by one of our own streams on a
  // card without mixing) still exists.
  snd_pcm_t* raw = nullptr;
  const int err = snd_pcm_open(&raw, kDefaultDevice, direction, SND_PCM_NONBLOCK);
  if (err == 0) snd_pcm_close(raw);
  if (err == 0 || err == -EBUSY) return kDefaultDevice;
  return std::nullopt;
}

}  // namespace deziv
