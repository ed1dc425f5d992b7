#pragma once

#include <memory>

#include "sound/audio_input.hpp"
#include "sound/pulse_server.hpp"

namespace deziv {

// The audio input layer on the sound server. Devices are its sources without
// the monitors of its sinks, under the names the desktop shows (see
// label_pulse_devices); the default device is kServerDefaultDevice, which
// follows the server's default source, also while it records. Streams
// deliver 32-bit floats at the source's own rate and channel count.
class PulseInput : public AudioInput {
 public:
  explicit PulseInput(std::shared_ptr<PulseServer> server) : server_(std::move(server)) {}

  Result<std::vector<std::string>> input_devices() override;
  std::optional<std::string> default_input_device() override;
  Result<StreamFormat> default_input_config(const std::string& device) override;
  Result<std::unique_ptr<InputStream>> open_input_stream(const std::string& device,
                                                         const StreamFormat& config,
                                                         InputDataCallback on_data,
                                                         InputErrorCallback on_error) override;

 private:
  std::shared_ptr<PulseServer> server_;
};

}  // namespace deziv
