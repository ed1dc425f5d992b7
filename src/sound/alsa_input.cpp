#include "sound/alsa_input.hpp"

#include <array>

#include "sound/alsa_devices.hpp"
#include "sound/alsa_pcm_thread.hpp"
#include "sound/alsa_preferred_format.hpp"

namespace deziv {
namespace {

// The formats the capture thread takes come first, 16-bit before float
// since that is what microphones deliver. The others are reported so the
// capture thread can say why it cannot use the device.
constexpr std::array kFormats{SampleFormat::I16, SampleFormat::F32, SampleFormat::U16,
                              SampleFormat::I32, SampleFormat::U32, SampleFormat::F64,
                              SampleFormat::I8,  SampleFormat::U8};
// Speech needs one channel; a device without mono gets the fewest it has.
constexpr std::array<std::uint16_t, 2> kChannels{1, 2};
// The recogniser works at 16000 Hz, but the common rates come first: on a
// card they are what the hardware runs at, so nothing in between resamples.
constexpr std::array<std::uint32_t, 3> kRates{48000, 44100, 16000};

// Periods of 25 ms keep the level meter and the voice detection lively; a
// buffer of ten of them rides out a busy machine before an overrun.
constexpr unsigned kBufferTimeUs = 250'000;
constexpr unsigned kPeriodTimeUs = 25'000;

}  // namespace

Result<std::vector<std::string>> AlsaInput::input_devices() {
  return alsa_device_names(SND_PCM_STREAM_CAPTURE);
}

std::optional<std::string> AlsaInput::default_input_device() {
  return alsa_default_device(SND_PCM_STREAM_CAPTURE);
}

Result<StreamFormat> AlsaInput::default_input_config(const std::string& device) {
  return alsa_preferred_format(device, SND_PCM_STREAM_CAPTURE,
                               {kFormats, kChannels, kRates, 48000});
}

Result<std::unique_ptr<InputStream>> AlsaInput::open_input_stream(const std::string& device,
                                                                  const StreamFormat& config,
                                                                  InputDataCallback on_data,
                                                                  InputErrorCallback on_error) {
  const AlsaStreamSetup setup{config, kBufferTimeUs, kPeriodTimeUs};
  auto deliver = [on_data = std::move(on_data), format = config.format](snd_pcm_t*, void* period,
                                                                        std::size_t samples) {
    on_data(InputBuffer{period, samples, format});
  };
  return open_alsa_stream<InputStream>(device, SND_PCM_STREAM_CAPTURE, setup, std::move(deliver),
                                       std::move(on_error));
}

}  // namespace deziv
