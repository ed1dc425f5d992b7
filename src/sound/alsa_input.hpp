#pragma once

#include "sound/audio_input.hpp"

namespace deziv {

// The audio input layer on ALSA. Device names are the PCM names of ALSA's
// name hints; the default device is ALSA's "default" PCM, which on desktops
// routes to the sound server.
class AlsaInput : public AudioInput {
 public:
  Result<std::vector<std::string>> input_devices() override;
  std::optional<std::string> default_input_device() override;
  Result<StreamFormat> default_input_config(const std::string& device) override;
  Result<std::unique_ptr<InputStream>> open_input_stream(const std::string& device,
                                                         const StreamFormat& config,
                                                         InputDataCallback on_data,
                                                         InputErrorCallback on_error) override;
};

}  // namespace deziv
