#pragma once

#include "sound/audio_output.hpp"

namespace deziv {

// The audio output layer on ALSA. Device names are the PCM names of ALSA's
// name hints; the default device is ALSA's "default" PCM, which on desktops
// routes to the sound server.
class AlsaOutput : public AudioOutput {
 public:
  Result<std::vector<std::string>> output_devices() override;
  std::optional<std::string> default_output_device() override;
  Result<StreamFormat> default_output_config(const std::string& device) override;
  Result<std::unique_ptr<OutputStream>> open_output_stream(const std::string& device,
                                                           const StreamFormat& config,
                                                           OutputDataCallback on_data,
                                                           OutputErrorCallback on_error) override;
};

}  // namespace deziv
