#pragma once

// An audio output layer in memory. Its streams call the data callback from
// their own thread, a few times faster than real time, and record every
// sample they are given (F32 streams only), so tests can check what was
// heard and in which order.

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "sound/audio_output.hpp"

namespace deziv::testing {

class FakeAudioOutput : public AudioOutput, public std::enable_shared_from_this<FakeAudioOutput> {
 public:
  // --- what the fake device offers (set before use) ---
  std::vector<std::string> devices{"default", "speakers"};
  std::optional<std::string> default_device = "default";
  StreamFormat config{SampleFormat::F32, 2, 48000};
  std::set<std::string> unopenable;
  bool list_fails = false;
  // The next this many streams report an error as soon as they start.
  std::atomic<int> streams_failing_at_start{0};
  // Every stream reports an error right after this many samples of a sound
  // (counted from its first non-zero sample) have been played.
  std::atomic<std::size_t> fail_after_heard{0};

  Result<std::vector<std::string>> output_devices() override {
    if (list_fails) return fail("device list unavailable");
    return devices;
  }

  std::optional<std::string> default_output_device() override { return default_device; }

  Result<StreamFormat> default_output_config(const std::string&) override { return config; }

  Result<std::unique_ptr<OutputStream>> open_output_stream(const std::string& device,
                                                           const StreamFormat& stream_config,
                                                           OutputDataCallback on_data,
                                                           OutputErrorCallback on_error) override {
    {
      std::lock_guard lock(mutex_);
      open_attempts_.push_back(device);
    }
    if (unopenable.count(device)) return fail("couldn't open " + device);
    const bool fail_at_start = streams_failing_at_start.fetch_sub(1) > 0;
    return std::unique_ptr<OutputStream>(new Stream(
        shared_from_this(), stream_config, std::move(on_data), std::move(on_error), fail_at_start));
  }

  // Devices streams were asked for, in order, including refused ones.
  std::vector<std::string> open_attempts() const {
    std::lock_guard lock(mutex_);
    return open_attempts_;
  }

  // Streams opened and not yet destroyed.
  int open_streams() const { return open_streams_.load(); }

  std::vector<float> heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
  }

 private:
  class Stream : public OutputStream {
   public:
    Stream(std::shared_ptr<FakeAudioOutput> owner, StreamFormat config, OutputDataCallback on_data,
           OutputErrorCallback on_error, bool fail_at_start)
        : owner_(std::move(owner)),
          config_(config),
          on_data_(std::move(on_data)),
          on_error_(std::move(on_error)) {
      ++owner_->open_streams_;
      thread_ = std::thread([this, fail_at_start] { run(fail_at_start); });
    }
    ~Stream() override {
      stop_ = true;
      thread_.join();
      --owner_->open_streams_;
    }

   private:
    // A failed stream asks for nothing more, like a device that is gone.
    void run(bool fail_at_start) {
      if (fail_at_start) {
        on_error_("device unplugged");
        return;
      }
      std::vector<float> buffer(480 * config_.channels);
      std::size_t heard_of_sound = 0;
      bool in_sound = false;
      while (!stop_) {
        OutputBuffer request{buffer.data(), buffer.size(), config_.format,
                             std::chrono::steady_clock::now(), std::nullopt};
        request.playback_time = request.callback_time + std::chrono::milliseconds(10);
        on_data_(request);
        if (config_.format == SampleFormat::F32) {
          std::lock_guard lock(owner_->mutex_);
          owner_->heard_.insert(owner_->heard_.end(), buffer.begin(), buffer.end());
        }
        for (float s : buffer) {
          in_sound = in_sound || s != 0.0f;
          if (in_sound) ++heard_of_sound;
        }
        const std::size_t limit = owner_->fail_after_heard.load();
        if (limit != 0 && heard_of_sound >= limit) {
          on_error_("device unplugged");
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }

    std::shared_ptr<FakeAudioOutput> owner_;
    StreamFormat config_;
    OutputDataCallback on_data_;
    OutputErrorCallback on_error_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
  };

  mutable std::mutex mutex_;
  std::vector<std::string> open_attempts_;
  std::vector<float> heard_;
  std::atomic<int> open_streams_{0};
};

}  // namespace deziv::testing
