#pragma once

// The audio input layer as the capture thread sees it: devices by name, the
// system default, a device's preferred configuration, and running input
// streams that hand over what they record through a callback on their own
// thread. PulseInput (on the sound server) and AlsaInput provide the real
// one; tests provide a fake.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "sound/stream_format.hpp"

namespace deziv {

// One delivered period: `samples` interleaved values of `format` at `data`
// (read-only, valid during the call).
struct InputBuffer {
  const void* data = nullptr;
  std::size_t samples = 0;
  SampleFormat format = SampleFormat::F32;
};

// Both callbacks run on the stream's own thread. The error callback is called
// once when the stream fails for good (for example the microphone was
// unplugged); the stream then delivers nothing more.
using InputDataCallback = std::function<void(const InputBuffer&)>;
using InputErrorCallback = std::function<void(const std::string&)>;

// A running input stream. Destroying it stops recording and releases the
// device.
class InputStream {
 public:
  virtual ~InputStream() = default;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;

  // Names of the devices that can record, in the layer's order. A name may
  // appear more than once.
  virtual Result<std::vector<std::string>> input_devices() = 0;

  // The system's default input device, if there is one.
  virtual std::optional<std::string> default_input_device() = 0;

  virtual Result<StreamFormat> default_input_config(const std::string& device) = 0;

  // Opens and starts a stream; it delivers what it records until it is
  // destroyed.
  virtual Result<std::unique_ptr<InputStream>> open_input_stream(const std::string& device,
                                                                 const StreamFormat& config,
                                                                 InputDataCallback on_data,
                                                                 InputErrorCallback on_error) = 0;
};

}  // namespace deziv
