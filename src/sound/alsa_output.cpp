/*
 * Answers the audio layer's questions about playback devices by handing each call to an ALSA
 * helper with the playback direction or this file's format preferences; the class itself keeps no
 * state between calls.
 */
#include "sound/alsa_output.hpp"

#include <array>

#include "sound/alsa_devices.hpp"
#include "sound/alsa_output_stream.hpp"
#include "sound/alsa_preferred_format.hpp"

namespace deziv {
namespace {

// Float first: cues are rendered as floats. The 8-bit formats come last;
// they are reported so the player can say why it cannot use the device.
constexpr std::array kOutputFormats{SampleFormat::F32, SampleFormat::I16, SampleFormat::I32,
                                    SampleFormat::F64, SampleFormat::U16, SampleFormat::U32,
                                    SampleFormat::I8,  SampleFormat::U8};
constexpr std::array<std::uint16_t, 1> kOutputChannels{2};
// Unlike capture, this list has no 16000 Hz entry, which is there for the recogniser.
constexpr std::array<std::uint32_t, 2> kOutputRates{48000, 44100};

}  // namespace

Result<std::vector<std::string>> AlsaOutput::output_devices() {
  return alsa_device_names(SND_PCM_STREAM_PLAYBACK);
}

std::optional<std::string> AlsaOutput::default_output_device() {
  // The probe counts a busy device as present, so opening the returned name can still fail.
  return alsa_default_device(SND_PCM_STREAM_PLAYBACK);
}

Result<StreamFormat> AlsaOutput::default_output_config(const std::string& device) {
  return alsa_preferred_format(device, SND_PCM_STREAM_PLAYBACK,
                               {kOutputFormats, kOutputChannels, kOutputRates, 48000});
}

Result<std::unique_ptr<OutputStream>> AlsaOutput::open_output_stream(const std::string& device,
                                                                     const StreamFormat& config,
                                                                     OutputDataCallback on_data,
                                                                     OutputErrorCallback on_error) {
  // Both callbacks run on the stream's own thread, `on_data` about every 25 ms: 1200 frames, or
  // 2400 stereo samples, at 48000 Hz. Destroying the stream joins that thread, so neither callback
  // may do it.
  return open_alsa_output_stream(device, config, std::move(on_data), std::move(on_error));
}

}  // namespace deziv
