#include "playback/alsa_output.hpp"

#include <cerrno>

#include "playback/alsa_output_devices.hpp"
#include "playback/alsa_output_stream.hpp"
#include "playback/alsa_pcm.hpp"
#include "playback/alsa_sample_format.hpp"

namespace deziv {
namespace {

constexpr const char* kDefaultDevice = "default";

Result<AlsaPcm> open_pcm(const std::string& device) {
  snd_pcm_t* raw = nullptr;
  if (int err = snd_pcm_open(&raw, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
      err < 0) {
    return fail(alsa_error("couldn't open audio output", device, err));
  }
  return AlsaPcm(raw);
}

}  // namespace

Result<std::vector<std::string>> AlsaOutput::output_devices() {
  return alsa_output_device_names();
}

std::optional<std::string> AlsaOutput::default_output_device() {
  // ALSA always defines "default", so ask whether it leads anywhere: with no
  // sound card and no sound server it cannot be opened. A device that is
  // merely busy (held by another program, or by our own cue stream on a card
  // without mixing) still exists.
  snd_pcm_t* raw = nullptr;
  const int err = snd_pcm_open(&raw, kDefaultDevice, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err == 0) snd_pcm_close(raw);
  if (err == 0 || err == -EBUSY) return kDefaultDevice;
  return std::nullopt;
}

Result<OutputConfig> AlsaOutput::default_output_config(const std::string& device) {
  auto pcm = open_pcm(device);
  if (!pcm) return Error{pcm.error()};
  snd_pcm_t* handle = pcm.value().get();

  snd_pcm_hw_params_t* raw = nullptr;
  if (int err = snd_pcm_hw_params_malloc(&raw); err < 0) {
    return fail(alsa_error("couldn't read the configuration of audio output", device, err));
  }
  AlsaHwParams hw(raw);
  if (int err = snd_pcm_hw_params_any(handle, hw.get()); err < 0) {
    return fail(alsa_error("couldn't read the configuration of audio output", device, err));
  }

  OutputConfig config;
  // Float first: cues are rendered as floats. The 8-bit formats come last;
  // they are reported so the player can say why it cannot use the device.
  bool found = false;
  for (SampleFormat format :
       {SampleFormat::F32, SampleFormat::I16, SampleFormat::I32, SampleFormat::F64,
        SampleFormat::U16, SampleFormat::U32, SampleFormat::I8, SampleFormat::U8}) {
    if (snd_pcm_hw_params_test_format(handle, hw.get(), *alsa_format(format)) == 0) {
      config.format = format;
      found = true;
      break;
    }
  }
  if (!found) return fail("audio output \"" + device + "\" offers no known sample format");

  unsigned min_channels = 0;
  if (snd_pcm_hw_params_test_channels(handle, hw.get(), 2) == 0) {
    config.channels = 2;
  } else if (int err = snd_pcm_hw_params_get_channels_min(hw.get(), &min_channels);
             err < 0 || min_channels == 0) {
    return fail(alsa_error("couldn't read the channel count of audio output", device,
                           err < 0 ? err : -EINVAL));
  } else {
    config.channels = static_cast<std::uint16_t>(min_channels);
  }

  if (snd_pcm_hw_params_test_rate(handle, hw.get(), 48000, 0) == 0) {
    config.sample_rate = 48000;
  } else if (snd_pcm_hw_params_test_rate(handle, hw.get(), 44100, 0) == 0) {
    config.sample_rate = 44100;
  } else {
    unsigned rate = 48000;
    if (int err = snd_pcm_hw_params_set_rate_near(handle, hw.get(), &rate, nullptr);
        err < 0 || rate == 0) {
      return fail(alsa_error("couldn't read the sample rate of audio output", device,
                             err < 0 ? err : -EINVAL));
    }
    config.sample_rate = rate;
  }
  return config;
}

Result<std::unique_ptr<OutputStream>> AlsaOutput::open_output_stream(const std::string& device,
                                                                     const OutputConfig& config,
                                                                     OutputDataCallback on_data,
                                                                     OutputErrorCallback on_error) {
  return AlsaOutputStream::open(device, config, std::move(on_data), std::move(on_error));
}

}  // namespace deziv
