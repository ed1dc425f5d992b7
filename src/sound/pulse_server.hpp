#pragma once

// The sound server (PulseAudio, or PipeWire's PulseAudio service) through
// libpulse: one connection with its own event thread, the devices it offers
// under the names the desktop shows, and its defaults.

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "sound/device_subscription.hpp"

namespace deziv {

// The device name that stands for the server's default device. A stream
// opened on it is not tied to any device: the server moves it when the user
// picks another default, also while it runs.
inline constexpr const char* kServerDefaultDevice = "System default";

// One connection to the server: a threaded main loop and its context. Every
// callback of the context and of its streams runs on the loop's thread; any
// other thread calls into libpulse only while holding the Lock.
class PulseConnection {
 public:
  // Connects without starting a server; fails when none answers.
  static Result<std::shared_ptr<PulseConnection>> connect(const std::string& client_name);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  class Lock {
   public:
    explicit Lock(const PulseConnection& connection) : loop_(connection.loop_) {
      pa_threaded_mainloop_lock(loop_);
    }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  pa_context* context() const { return context_; }
  pa_threaded_mainloop* loop() const { return loop_; }

  // Whether the connection still stands. Lock held.
  bool alive() const;

  // Waits for the operation to finish and releases it; false when the
  // connection broke meanwhile. Lock held; the operation's callback must
  // signal the loop.
  bool wait(pa_operation* operation) const;

  // The server's last error as text. Lock held.
  std::string last_error() const;

 private:
  PulseConnection() = default;

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// A source or sink of the server.
struct PulseDevice {
  std::string name;         // the server's own name, e.g. "alsa_input.usb-…"
  std::string description;  // what the desktop shows, e.g. "Blue Yeti Analog Stereo"
  std::string label;        // the name the program lists; see label_pulse_devices
  std::uint32_t sample_rate = 48000;
  std::uint8_t channels = 2;
};

// Gives every device its label: its description (its server name when it
// has none). Devices that share a description are told apart by a number in
// the order of their server names, which stay the same across restarts and
// re-plugging: "Headset", "Headset (2)".
void label_pulse_devices(std::vector<PulseDevice>& devices);

// The labels of `devices`, in their order.
std::vector<std::string> pulse_device_labels(const std::vector<PulseDevice>& devices);

// The server as the audio layers use it: the connection is made when first
// needed and made again after the server went away.
class PulseServer {
 public:
  explicit PulseServer(std::string client_name) : client_name_(std::move(client_name)) {}

  // The connection, made now if there is none or it broke; fails when no
  // server answers.
  Result<std::shared_ptr<PulseConnection>> connection();

  // Microphones: the sources, without the monitors of sinks.
  Result<std::vector<PulseDevice>> sources();
  Result<std::vector<PulseDevice>> sinks();
  // The default source (when it is a microphone) or sink, if any.
  Result<std::optional<PulseDevice>> default_source();
  Result<std::optional<PulseDevice>> default_sink();

  // The microphone or sink listed under `label`; for kServerDefaultDevice
  // the server's default one. Fails naming the device when it is not there.
  Result<PulseDevice> source(const std::string& label);
  Result<PulseDevice> sink(const std::string& label);

  // Announcements of sources and sinks that come, go or change, on a
  // connection of their own; none when no server answers.
  std::unique_ptr<DeviceSubscription> subscribe_devices(std::function<void()> changed);

  // The device listed under `label` in `devices`, or an error naming it as
  // the `noun` ("audio input", "audio output") it is.
  static Result<PulseDevice> labelled(const std::vector<PulseDevice>& devices,
                                      const std::string& label, const std::string& noun);

 private:
  Result<PulseDevice> device(bool sources, const std::string& label);
  Result<std::vector<PulseDevice>> list(bool sources);
  Result<std::optional<PulseDevice>> default_of(bool sources);

  std::string client_name_;
  std::mutex mutex_;
  std::shared_ptr<PulseConnection> connection_;
};

}  // namespace deziv
