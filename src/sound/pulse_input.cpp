#include "sound/pulse_input.hpp"

#include "sound/pulse_stream.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;

// Periods of 25 ms keep the level meter and the voice detection lively.
constexpr auto kPeriod = 25ms;

}  // namespace

Result<std::vector<std::string>> PulseInput::input_devices() {
  auto sources = server_->sources();
  if (!sources) return Error{sources.error()};
  return pulse_device_labels(sources.value());
}

std::optional<std::string> PulseInput::default_input_device() {
  // With no microphone left the server's default is the monitor of a sink,
  // which records what the speakers play: that is no microphone.
  auto source = server_->default_source();
  if (!source || !source.value()) return std::nullopt;
  return kServerDefaultDevice;
}

Result<StreamFormat> PulseInput::default_input_config(const std::string& device) {
  auto source = server_->source(device);
  if (!source) return Error{source.error()};
  return StreamFormat{SampleFormat::F32, source.value().channels, source.value().sample_rate};
}

Result<std::unique_ptr<InputStream>> PulseInput::open_input_stream(const std::string& device,
                                                                   const StreamFormat& config,
                                                                   InputDataCallback on_data,
                                                                   InputErrorCallback on_error) {
  auto deliver = [on_data = std::move(on_data)](const void* data, std::size_t bytes) {
    on_data(InputBuffer{data, bytes / sizeof(float), SampleFormat::F32});
  };
  const PulseStreamRequest wanted{false, device, config, kPeriod};
  return open_pulse_stream<InputStream>(*server_, wanted, std::move(deliver), nullptr,
                                        std::move(on_error));
}

}  // namespace deziv
