#pragma once

// The audio output layer as the cue player sees it: devices by name, the
// system default, a device's preferred configuration, and running output
// streams that pull samples through a callback on their own thread.
// PulseOutput (on the sound server) and AlsaOutput provide the real one;
// tests provide a fake.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "sound/stream_format.hpp"

namespace deziv {

// One request of the stream for samples: `samples` interleaved values of
// `format` at `data`, which the callback must fill completely.
struct OutputBuffer {
  void* data = nullptr;
  std::size_t samples = 0;
  SampleFormat format = SampleFormat::F32;
  std::chrono::steady_clock::time_point callback_time;
  // When the first frame of this buffer will reach the listener, if the
  // layer can tell.
  std::optional<std::chrono::steady_clock::time_point> playback_time;
};

// Both callbacks run on the stream's own thread. The error callback is called
// once when the stream fails for good (for example the device was unplugged);
// the stream then plays nothing more and the data callback is released.
using OutputDataCallback = std::function<void(const OutputBuffer&)>;
using OutputErrorCallback = std::function<void(const std::string&)>;

// A running output stream. Destroying it stops playback and releases the
// device.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Names of the devices that can play audio, in the layer's order. A name
  // may appear more than once.
  virtual Result<std::vector<std::string>> output_devices() = 0;

  // The system's default output device, if there is one.
  virtual std::optional<std::string> default_output_device() = 0;

  virtual Result<StreamFormat> default_output_config(const std::string& device) = 0;

  // Opens and starts a stream; it asks for samples until it is destroyed.
  virtual Result<std::unique_ptr<OutputStream>> open_output_stream(
      const std::string& device, const StreamFormat& config, OutputDataCallback on_data,
      OutputErrorCallback on_error) = 0;
};

}  // namespace deziv
