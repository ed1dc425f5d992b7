#include "audio/capture_thread.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

#include "audio/sample_conversion.hpp"
#include "base/stoppable_thread.hpp"

namespace deziv {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a running stream is looked after.
constexpr auto SUPERVISE_INTERVAL = 150ms;
// How often a configured device that was missing is looked for again.
constexpr auto PREFERRED_RECHECK = 2s;
// The wait between failed reopens.
constexpr auto RETRY_WAIT = 1s;

constexpr const char* kNoDevice = "No microphone / input device found.";
constexpr const char* kOutage = "No microphone available — waiting to reconnect…";
constexpr const char* kDisconnected = "Microphone disconnected — reconnecting…";

bool has_device(AudioInput& input, const std::string& name) {
  auto devices = input.input_devices();
  if (!devices) return false;
  for (const std::string& device : devices.value()) {
    if (device == name) return true;
  }
  return false;
}

class CaptureThread {
 public:
  CaptureThread(std::stop_token stop, CaptureThreadParts parts)
      : stop_(std::move(stop)), parts_(std::move(parts)) {}

  void run() {
    for (;;) {
      auto stream = open_stream();
      if (!stream) {
        if (!opened_once_) {
          parts_.ready.send(Error{stream.error()});
          return;
        }
        // The reason is dropped: it repeats every second while the outage
        // lasts, and the one line below says what the user needs to know.
        if (!outage_announced_) {
          announce_silence(kOutage);
          outage_announced_ = true;
        }
        if (!wait_before_retry()) return;
        continue;
      }
      if (!opened_once_) {
        parts_.ready.send(parts_.shared->sample_rate.load());
      } else {
        parts_.events->log("Microphone reconnected: " + chosen_ + ".");
      }
      if (stopped()) return;
      if (!supervise()) return;

      // Restart.
      const bool lost = parts_.shared->stream_error.load();
      stream.value().reset();
      if (stopped()) return;
      if (lost) announce_silence(kDisconnected);
      outage_announced_ = false;
      opened_once_ = true;
    }
  }

 private:
  // One open attempt: chooses the device, reads its configuration and starts
  // a stream on it.
  Result<std::unique_ptr<InputStream>> open_stream() {
    CaptureShared& shared = *parts_.shared;
    {
      // Under the lock that a settings change raises the generation under:
      // read apart, a change in between would pair the old device with the
      // new generation and never be acted on.
      std::lock_guard lock(shared.settings_mutex);
      configured_ = shared.settings.device;
      generation_ = shared.device_generation.load();
    }
    shared.stream_error = false;

    AudioInput& input = *parts_.input;
    std::optional<std::string> device;
    fell_back_ = false;
    if (configured_ && has_device(input, *configured_)) {
      device = configured_;
    } else {
      // A configured device that is missing is replaced by the default
      // without a word; supervision looks for it again.
      fell_back_ = configured_.has_value();
      device = input.default_input_device();
    }
    if (!device) return fail(kNoDevice);

    auto config = input.default_input_config(*device);
    if (!config) return fail("Couldn't read input config: " + config.error());
    const StreamFormat& chosen_config = config.value();
    if (!is_convertible_input_format(chosen_config.format)) {
      return fail("Unsupported sample format: " +
                  std::string(sample_format_name(chosen_config.format)));
    }

    auto on_data = [chunks = parts_.chunks,
                    channels = chosen_config.channels](const InputBuffer& buffer) {
      // A closed queue means nobody listens any more: the chunk is dropped.
      chunks.send(to_mono_float(buffer, channels));
    };
    auto on_error = [shared = parts_.shared](const std::string& error) {
      shared->stream_error = true;
      std::fprintf(stderr, "Zelvik Deziv audio stream error: %s\n", error.c_str());
    };
    auto stream =
        input.open_input_stream(*device, chosen_config, std::move(on_data), std::move(on_error));
    if (!stream) return fail("Couldn't open microphone: " + stream.error());

    shared.sample_rate = chosen_config.sample_rate;
    last_recheck_ = Clock::now();
    chosen_ = *device;
    return stream;
  }

  // Watches the running stream; true when it must be reopened, false when
  // the thread was stopped.
  bool supervise() {
    CaptureShared& shared = *parts_.shared;
    for (;;) {
      if (shared.stream_error.load()) return true;
      if (shared.device_generation.load() != generation_) return true;
      if (fell_back_ && configured_ && Clock::now() - last_recheck_ >= PREFERRED_RECHECK) {
        last_recheck_ = Clock::now();
        if (has_device(*parts_.input, *configured_)) return true;
      }
      if (wait_for_stop(stop_, SUPERVISE_INTERVAL)) return false;
    }
  }

  // False when the thread was stopped during the wait.
  bool wait_before_retry() { return !wait_for_stop(stop_, RETRY_WAIT); }

  // Logs the line and drops the level meter to zero: no sound is coming in.
  void announce_silence(const char* line) {
    parts_.events->log(line);
    parts_.events->emit(kLevelEvent, Json(0.0));
  }

  bool stopped() const { return stop_.stop_requested(); }

  std::stop_token stop_;
  CaptureThreadParts parts_;
  bool opened_once_ = false;
  bool outage_announced_ = false;
  bool fell_back_ = false;
  std::optional<std::string> configured_;
  std::uint32_t generation_ = 0;
  Clock::time_point last_recheck_;
  std::string chosen_;
};

}  // namespace

void run_capture_thread(std::stop_token stop, CaptureThreadParts parts) {
  CaptureThread(std::move(stop), std::move(parts)).run();
}

}  // namespace deziv
