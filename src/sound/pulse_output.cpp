#include "sound/pulse_output.hpp"

#include "sound/pulse_stream.hpp"

namespace deziv {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the server keeps queued for the cue stream: a cue starts playing
// about this long after it is handed over.
constexpr auto kCueBuffer = 20ms;

}  // namespace

Result<std::vector<std::string>> PulseOutput::output_devices() {
  auto sinks = server_->sinks();
  if (!sinks) return Error{sinks.error()};
  return pulse_device_labels(sinks.value());
}

std::optional<std::string> PulseOutput::default_output_device() {
  auto sink = server_->default_sink();
  if (!sink || !sink.value()) return std::nullopt;
  return kServerDefaultDevice;
}

Result<StreamFormat> PulseOutput::default_output_config(const std::string& device) {
  auto sink = server_->sink(device);
  if (!sink) return Error{sink.error()};
  // The server converts; cues are rendered in stereo floats at the sink's
  // own rate so that nothing resamples them.
  return StreamFormat{SampleFormat::F32, 2, sink.value().sample_rate};
}

Result<std::unique_ptr<OutputStream>> PulseOutput::open_output_stream(
    const std::string& device, const StreamFormat& config, OutputDataCallback on_data,
    OutputErrorCallback on_error) {
  auto fill = [on_data = std::move(on_data)](void* data, std::size_t bytes,
                                             std::optional<std::chrono::microseconds> latency) {
    OutputBuffer request;
    request.data = data;
    request.samples = bytes / sizeof(float);
    request.format = SampleFormat::F32;
    request.callback_time = Clock::now();
    if (latency) request.playback_time = request.callback_time + *latency;
    on_data(request);
  };
  const PulseStreamRequest wanted{true, device, config, kCueBuffer};
  return open_pulse_stream<OutputStream>(*server_, wanted, nullptr, std::move(fill),
                                         std::move(on_error));
}

}  // namespace deziv
