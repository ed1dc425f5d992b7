#pragma once

// An audio input layer in memory. Tests change what it offers at any time
// (devices come and go, configurations and openings fail), and drive the
// open stream by hand: push() hands it a buffer as if the microphone had
// recorded it, break_stream() reports an error as a lost device would.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sound/audio_input.hpp"

namespace deziv::testing {

class FakeAudioInput : public AudioInput, public std::enable_shared_from_this<FakeAudioInput> {
 public:
  // --- what the fake offers ---
  void set_devices(std::vector<std::string> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
  }
  void set_default(std::optional<std::string> device) {
    std::lock_guard lock(mutex_);
    default_device_ = std::move(device);
  }
  // Plugs or unplugs everything: with no devices there is no default either.
  void set_present(std::vector<std::string> devices, std::optional<std::string> default_device) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
    default_device_ = std::move(default_device);
  }
  void set_config(StreamFormat config) {
    std::lock_guard lock(mutex_);
    config_ = config;
  }
  void fail_listing(bool fails) {
    std::lock_guard lock(mutex_);
    list_fails_ = fails;
  }
  // An empty text lets the step succeed again.
  void fail_config(std::string error) {
    std::lock_guard lock(mutex_);
    config_error_ = std::move(error);
  }
  void fail_open(std::string error) {
    std::lock_guard lock(mutex_);
    open_error_ = std::move(error);
  }

  // --- the layer ---
  Result<std::vector<std::string>> input_devices() override {
    std::lock_guard lock(mutex_);
    ++listings_;
    if (list_fails_) return fail("device list unavailable");
    return devices_;
  }

  std::optional<std::string> default_input_device() override {
    std::lock_guard lock(mutex_);
    ++default_lookups_;
    return default_device_;
  }

  Result<StreamFormat> default_input_config(const std::string&) override {
    std::lock_guard lock(mutex_);
    if (!config_error_.empty()) return fail(config_error_);
    return config_;
  }

  Result<std::unique_ptr<InputStream>> open_input_stream(const std::string& device,
                                                         const StreamFormat& config,
                                                         InputDataCallback on_data,
                                                         InputErrorCallback on_error) override {
    std::lock_guard lock(mutex_);
    if (!open_error_.empty()) return fail(open_error_);
    auto stream = std::make_unique<Stream>(shared_from_this(), ++streams_opened_, config,
                                           std::move(on_data), std::move(on_error));
    live_[stream->id] = stream.get();
    opened_.push_back(device);
    return std::unique_ptr<InputStream>(std::move(stream));
  }

  // --- driving the open stream ---
  // Delivers samples of the configured format to the newest live stream, as
  // its own thread would; false when no stream is open or it has failed.
  template <typename Sample>
  bool push(const std::vector<Sample>& samples) {
    std::lock_guard lock(mutex_);
    Stream* stream = newest_live();
    if (!stream || stream->failed) return false;
    stream->on_data(InputBuffer{samples.data(), samples.size(), stream->config.format});
    return true;
  }

  // Reports an error on the newest live stream, after which it delivers
  // nothing; false when no stream is open.
  bool break_stream(const std::string& error = "device unplugged") {
    std::lock_guard lock(mutex_);
    Stream* stream = newest_live();
    if (!stream) return false;
    stream->failed = true;
    stream->on_error(error);
    return true;
  }

  // --- what happened ---
  // Devices of the streams opened so far, in order.
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::size_t live_streams() const {
    std::lock_guard lock(mutex_);
    return live_.size();
  }
  // How often the devices were listed.
  int listings() const {
    std::lock_guard lock(mutex_);
    return listings_;
  }
  // How often the default device was asked for: once per open attempt that
  // did not find a configured device.
  int default_lookups() const {
    std::lock_guard lock(mutex_);
    return default_lookups_;
  }

 private:
  struct Stream : InputStream {
    Stream(std::shared_ptr<FakeAudioInput> owner, int id, StreamFormat config,
           InputDataCallback on_data, InputErrorCallback on_error)
        : owner(std::move(owner)),
          id(id),
          config(config),
          on_data(std::move(on_data)),
          on_error(std::move(on_error)) {}
    ~Stream() override {
      std::lock_guard lock(owner->mutex_);
      owner->live_.erase(id);
    }

    std::shared_ptr<FakeAudioInput> owner;
    int id;
    StreamFormat config;
    InputDataCallback on_data;
    InputErrorCallback on_error;
    bool failed = false;
  };

  Stream* newest_live() { return live_.empty() ? nullptr : live_.rbegin()->second; }

  mutable std::mutex mutex_;
  std::vector<std::string> devices_{"default"};
  std::optional<std::string> default_device_ = "default";
  StreamFormat config_{SampleFormat::I16, 1, 48000};
  bool list_fails_ = false;
  std::string config_error_;
  std::string open_error_;
  int streams_opened_ = 0;
  std::map<int, Stream*> live_;
  std::vector<std::string> opened_;
  int listings_ = 0;
  int default_lookups_ = 0;
};

}  // namespace deziv::testing
