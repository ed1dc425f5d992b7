/*
 * Picks a sample format, channel count and rate for a device by asking ALSA which candidates it
 * accepts, in the caller's order of preference. The device is opened just for these questions and
 * closed again on return, with no configuration applied. Channel count and rate fall back to
 * something the device reports, while a missing format is an error.
 */
#include "sound/alsa_preferred_format.hpp"

#include <cerrno>
#include <optional>

#include "sound/alsa_pcm.hpp"
#include "sound/alsa_sample_format.hpp"

namespace deziv {
namespace {

// The first of `wanted` that `offered` accepts.
template <typename T, typename Offered>
std::optional<T> first_offered(std::span<const T> wanted, Offered offered) {
  // Order decides: the earliest accepted entry wins, and an empty list yields nullopt.
  for (const T& value : wanted) {
    if (offered(value)) return value;
  }
  return std::nullopt;
}

}  // namespace

Result<StreamFormat> alsa_preferred_format(const std::string& device, snd_pcm_stream_t direction,
                                           const AlsaFormatPreferences& preferences) {
  const std::string noun = alsa_device_noun(direction);
  auto pcm = open_alsa_pcm(device, direction);
  if (!pcm) return Error{pcm.error()};
  snd_pcm_t* handle = pcm.value().get();

  snd_pcm_hw_params_t* raw = nullptr;
  if (int err = snd_pcm_hw_params_malloc(&raw); err < 0) {
    return fail(alsa_error("couldn't read the configuration of " + noun, device, err));
  }
  AlsaHwParams hw(raw);
  // Fills hw with all the configurations the device supports. The test calls below only query it,
  // so a refused candidate does not narrow the choice for the next.
  if (int err = snd_pcm_hw_params_any(handle, hw.get()); err < 0) {
    return fail(alsa_error("couldn't read the configuration of " + noun, device, err));
  }

  StreamFormat chosen;
  const auto format = first_offered(preferences.formats, [&](SampleFormat candidate) {
    return snd_pcm_hw_params_test_format(handle, hw.get(), alsa_format(candidate)) == 0;
  });
  if (!format) return fail(noun + " \"" + device + "\" offers no known sample format");
  chosen.format = *format;

  const auto channels = first_offered(preferences.channels, [&](std::uint16_t candidate) {
    return snd_pcm_hw_params_test_channels(handle, hw.get(), candidate) == 0;
  });
  if (channels) {
    chosen.channels = *channels;
  } else {
    unsigned min_channels = 0;
    const int err = snd_pcm_hw_params_get_channels_min(hw.get(), &min_channels);
    // A call that succeeds but yields 0 has no error code of its own, so the message uses -EINVAL.
    if (err < 0 || min_channels == 0) {
      return fail(alsa_error("couldn't read the channel count of " + noun, device,
                             err < 0 ? err : -EINVAL));
    }
    chosen.channels = static_cast<std::uint16_t>(min_channels);
  }

  const auto rate = first_offered(preferences.rates, [&](std::uint32_t candidate) {
    return snd_pcm_hw_params_test_rate(handle, hw.get(), candidate, 0) == 0;
  });
  if (rate) {
    chosen.sample_rate = *rate;
  } else {
    // Both request and answer: ALSA overwrites it with the rate it settled on, so 48000 becomes
    // 96000 on a device that runs only at 96000.
    unsigned near = preferences.fallback_rate;
    const int err = snd_pcm_hw_params_set_rate_near(handle, hw.get(), &near, nullptr);
    if (err < 0 || near == 0) {
      return fail(
          alsa_error("couldn't read the sample rate of " + noun, device, err < 0 ? err : -EINVAL));
    }
    chosen.sample_rate = near;
  }
  return chosen;
}

}  // namespace deziv
