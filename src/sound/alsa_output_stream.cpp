#include "sound/alsa_output_stream.hpp"

#include <chrono>

#include "sound/alsa_pcm_thread.hpp"

namespace deziv {
namespace {

using Clock = std::chrono::steady_clock;

// A short buffer keeps the cue close to the moment it is asked for; four
// periods leave room for a busy machine before an underrun.
constexpr unsigned kOutputBufferTimeUs = 100'000;
constexpr unsigned kOutputPeriodTimeUs = 25'000;

}  // namespace

Result<std::unique_ptr<OutputStream>> open_alsa_output_stream(const std::string& device,
                                                              const StreamFormat& config,
                                                              OutputDataCallback on_data,
                                                              OutputErrorCallback on_error) {
  const AlsaStreamSetup setup{config, kOutputBufferTimeUs, kOutputPeriodTimeUs};
  auto fill = [on_data = std::move(on_data), config](snd_pcm_t* pcm, void* period,
                                                     std::size_t samples) {
    OutputBuffer request;
    request.data = period;
    request.samples = samples;
    request.format = config.format;
    request.callback_time = Clock::now();
    // Frames already queued ahead of this buffer are heard first.
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm, &delay) == 0 && delay >= 0) {
      request.playback_time =
          request.callback_time +
          std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(static_cast<double>(delay) / config.sample_rate));
    }
    on_data(request);
  };
  return open_alsa_stream<OutputStream>(device, SND_PCM_STREAM_PLAYBACK, setup, std::move(fill),
                                        std::move(on_error));
}

}  // namespace deziv
