#pragma once

// An ALSA playback stream: every period its thread asks the data callback
// for samples and writes them. Underruns and suspends are recovered in
// place; anything else (a device that went away) ends the stream through the
// error callback.

#include <memory>

#include "sound/audio_output.hpp"

namespace deziv {

// Configures `device` for `config` and starts playing.
Result<std::unique_ptr<OutputStream>> open_alsa_output_stream(const std::string& device,
                                                              const StreamFormat& config,
                                                              OutputDataCallback on_data,
                                                              OutputErrorCallback on_error);

}  // namespace deziv
