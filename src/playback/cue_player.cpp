#include "playback/cue_player.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

#include "cues/render_cue_sounds.hpp"

namespace deziv {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct CuePlayer::OpenStream {
  std::string device;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::shared_ptr<std::atomic<bool>> error = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> drain_estimate_us =
      std::make_shared<std::atomic<std::uint64_t>>(kDefaultLatencyUs);
  std::optional<SoundSender> sounds;
  // Declared last so it is destroyed first: the stream stops calling back
  // before anything the callbacks use goes away.
  std::unique_ptr<OutputStream> stream;
};

CuePlayer::CuePlayer(std::shared_ptr<AudioOutput> output) : output_(std::move(output)) {}

CuePlayer::~CuePlayer() = default;

void CuePlayer::close() {
  stream_.reset();
}

Result<void> CuePlayer::play_cue_sounds(const std::optional<std::string>& device, float volume,
                                        std::span<const CueAssetBytes> sounds) {
  if (!(volume > 0.0f)) return fail(kCueVolumeZero);
  std::optional<Error> last_failure;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto chosen = choose_device(device);
    if (!chosen) return Error{chosen.error()};
    if (auto opened = ensure_stream(chosen.value()); !opened) return opened;
    auto played = play_once(volume, sounds);
    if (played) return played;
    // Whatever went wrong may be the stream's fault: never reuse it.
    close();
    last_failure = Error{played.error()};
  }
  return *last_failure;
}

Result<std::string> CuePlayer::choose_device(const std::optional<std::string>& wanted) {
  if (wanted) {
    // A device list that cannot be read counts as the device being absent.
    if (auto names = output_->output_devices(); names) {
      for (const std::string& name : names.value()) {
        if (name == *wanted) return name;
      }
    }
  }
  if (auto fallback = output_->default_output_device()) return *fallback;
  return fail(kNoAudioOutput);
}

Result<void> CuePlayer::ensure_stream(const std::string& device) {
  if (stream_ && stream_->device == device && !stream_->error->load()) return {};
  close();
  auto opened = open_stream(device);
  if (!opened) {
    // A named device that exists but will not open falls back to the
    // default; the next cue tries the named one again.
    const auto fallback = output_->default_output_device();
    if (!fallback || *fallback == device) return Error{opened.error()};
    opened = open_stream(*fallback);
    if (!opened) return Error{opened.error()};
  }
  stream_ = std::move(opened).value();
  return {};
}

Result<std::unique_ptr<CuePlayer::OpenStream>> CuePlayer::open_stream(const std::string& device) {
  auto config = output_->default_output_config(device);
  if (!config) return Error{config.error()};
  switch (config.value().format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
      return fail("Unsupported cue output format: " +
                  std::string(sample_format_name(config.value().format)));
    default:
      break;
  }

  auto open = std::make_unique<OpenStream>();
  open->device = device;
  open->sample_rate = config.value().sample_rate;
  open->channels = config.value().channels;
  auto [sender, receiver] = make_sound_queue<std::shared_ptr<QueuedSound>>();
  open->sounds.emplace(std::move(sender));
  auto callback = std::make_shared<CueOutputCallback>(std::move(receiver), open->sample_rate,
                                                      open->channels, open->drain_estimate_us);
  auto on_data = [callback](const OutputBuffer& buffer) { (*callback)(buffer); };
  auto on_error = [error = open->error](const std::string& message) {
    std::fprintf(stderr, "Cue output: %s\n", message.c_str());
    error->store(true);
  };
  auto stream = output_->open_output_stream(device, config.value(), on_data, on_error);
  if (!stream) return Error{stream.error()};
  open->stream = std::move(stream).value();
  return open;
}

Result<void> CuePlayer::play_once(float volume, std::span<const CueAssetBytes> sounds) {
  auto rendered = render_cue_sounds(sounds, stream_->channels, stream_->sample_rate, volume);
  if (!rendered) return Error{rendered.error()};
  const double seconds = rendered.value().seconds();
  auto sound = std::make_shared<QueuedSound>(std::move(rendered.value().samples));
  if (!stream_->sounds->send(sound)) return fail(kCueCallbackStopped);

  const auto deadline =
      Clock::now() +
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)) + 2s;
  while (!sound->done.load()) {
    if (stream_->error->load() || Clock::now() >= deadline) return fail(kOutputNotResponding);
    std::this_thread::sleep_for(10ms);
  }
  // The last samples were handed over; give them time to come out of the
  // speakers before the next cue or the caller moves on.
  std::this_thread::sleep_for(std::chrono::microseconds(stream_->drain_estimate_us->load()));
  if (stream_->error->load()) return fail(kOutputDisconnected);
  return {};
}

}  // namespace deziv
