#pragma once

#include <memory>

#include "sound/audio_output.hpp"
#include "sound/pulse_server.hpp"

namespace deziv {

// The audio output layer on the sound server. Devices are its sinks under
// the names the desktop shows (see label_pulse_devices); the default device
// is kServerDefaultDevice, which follows the server's default sink. Cue
// streams keep a short buffer so that a cue is heard soon after it is asked
// for.
class PulseOutput : public AudioOutput {
 public:
  explicit PulseOutput(std::shared_ptr<PulseServer> server) : server_(std::move(server)) {}

  Result<std::vector<std::string>> output_devices() override;
  std::optional<std::string> default_output_device() override;
  Result<StreamFormat> default_output_config(const std::string& device) override;
  Result<std::unique_ptr<OutputStream>> open_output_stream(const std::string& device,
                                                           const StreamFormat& config,
                                                           OutputDataCallback on_data,
                                                           OutputErrorCallback on_error) override;

 private:
  std::shared_ptr<PulseServer> server_;
};

}  // namespace deziv
