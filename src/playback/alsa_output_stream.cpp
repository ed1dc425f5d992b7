#include "playback/alsa_output_stream.hpp"

#include <cerrno>
#include <chrono>
#include <vector>

#include "playback/alsa_sample_format.hpp"

namespace deziv {
namespace {

using Clock = std::chrono::steady_clock;

// A short buffer keeps the cue close to the moment it is asked for; four
// periods leave room for a busy machine before an underrun.
constexpr unsigned kBufferTimeUs = 100'000;
constexpr unsigned kPeriodTimeUs = 25'000;
// How often the thread looks at the stop flag while the device is full.
constexpr int kWaitTimeoutMs = 50;
// Recoveries without a successful write in between before giving up: a
// device that underruns on every write is as good as gone.
constexpr int kMaxRecoveriesInARow = 8;
// A resume after suspend may report "try again" while the device wakes up.
constexpr int kResumeAttempts = 50;

Error step_failed(const char* what, const std::string& device, int err) {
  return fail(alsa_error(std::string("couldn't ") + what + " on audio output", device, err));
}

Result<snd_pcm_uframes_t> configure(snd_pcm_t* pcm, const std::string& device,
                                    const OutputConfig& config) {
  const auto format = alsa_format(config.format);
  if (!format) {
    return fail("audio output \"" + device + "\" can't play " +
                std::string(sample_format_name(config.format)) + " samples");
  }
  snd_pcm_hw_params_t* raw_hw = nullptr;
  if (int err = snd_pcm_hw_params_malloc(&raw_hw); err < 0) {
    return step_failed("allocate parameters", device, err);
  }
  AlsaHwParams hw(raw_hw);
  unsigned buffer_time = kBufferTimeUs;
  unsigned period_time = kPeriodTimeUs;
  snd_pcm_uframes_t period_frames = 0;
  snd_pcm_uframes_t buffer_frames = 0;
  int err = 0;
  if ((err = snd_pcm_hw_params_any(pcm, hw.get())) < 0) {
    return step_failed("read the capabilities", device, err);
  }
  if ((err = snd_pcm_hw_params_set_access(pcm, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) {
    return step_failed("set interleaved access", device, err);
  }
  if ((err = snd_pcm_hw_params_set_format(pcm, hw.get(), *format)) < 0) {
    return step_failed("set the sample format", device, err);
  }
  if ((err = snd_pcm_hw_params_set_channels(pcm, hw.get(), config.channels)) < 0) {
    return step_failed("set the channel count", device, err);
  }
  if ((err = snd_pcm_hw_params_set_rate(pcm, hw.get(), config.sample_rate, 0)) < 0) {
    return step_failed("set the sample rate", device, err);
  }
  if ((err = snd_pcm_hw_params_set_buffer_time_near(pcm, hw.get(), &buffer_time, nullptr)) < 0) {
    return step_failed("set the buffer time", device, err);
  }
  if ((err = snd_pcm_hw_params_set_period_time_near(pcm, hw.get(), &period_time, nullptr)) < 0) {
    return step_failed("set the period time", device, err);
  }
  if ((err = snd_pcm_hw_params(pcm, hw.get())) < 0) {
    return step_failed("apply the hardware parameters", device, err);
  }
  if ((err = snd_pcm_hw_params_get_period_size(hw.get(), &period_frames, nullptr)) < 0 ||
      (err = snd_pcm_hw_params_get_buffer_size(hw.get(), &buffer_frames)) < 0) {
    return step_failed("read the buffer size", device, err);
  }
  if (period_frames == 0) return step_failed("read the buffer size", device, -EINVAL);

  snd_pcm_sw_params_t* raw_sw = nullptr;
  if ((err = snd_pcm_sw_params_malloc(&raw_sw)) < 0) {
    return step_failed("allocate parameters", device, err);
  }
  AlsaSwParams sw(raw_sw);
  // Start once the buffer is full of silence, and wake up once per period.
  if ((err = snd_pcm_sw_params_current(pcm, sw.get())) < 0 ||
      (err = snd_pcm_sw_params_set_start_threshold(
           pcm, sw.get(), buffer_frames - buffer_frames % period_frames)) < 0 ||
      (err = snd_pcm_sw_params_set_avail_min(pcm, sw.get(), period_frames)) < 0 ||
      (err = snd_pcm_sw_params(pcm, sw.get())) < 0) {
    return step_failed("apply the software parameters", device, err);
  }
  if ((err = snd_pcm_prepare(pcm)) < 0) return step_failed("prepare", device, err);
  return period_frames;
}

}  // namespace

Result<std::unique_ptr<OutputStream>> AlsaOutputStream::open(const std::string& device,
                                                             const OutputConfig& config,
                                                             OutputDataCallback on_data,
                                                             OutputErrorCallback on_error) {
  snd_pcm_t* raw = nullptr;
  // Non-blocking: a device held by another program fails at once instead of
  // hanging the cue worker, and the thread can look at its stop flag.
  if (int err = snd_pcm_open(&raw, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
      err < 0) {
    return fail(alsa_error("couldn't open audio output", device, err));
  }
  AlsaPcm pcm(raw);
  auto period = configure(pcm.get(), device, config);
  if (!period) return Error{period.error()};
  return std::unique_ptr<OutputStream>(new AlsaOutputStream(
      std::move(pcm), device, config, period.value(), std::move(on_data), std::move(on_error)));
}

AlsaOutputStream::AlsaOutputStream(AlsaPcm pcm, std::string device, OutputConfig config,
                                   snd_pcm_uframes_t period_frames, OutputDataCallback on_data,
                                   OutputErrorCallback on_error)
    : pcm_(std::move(pcm)),
      device_(std::move(device)),
      config_(config),
      period_frames_(period_frames),
      bytes_per_sample_(sample_format_bytes(config.format)),
      on_data_(std::move(on_data)),
      on_error_(std::move(on_error)) {
  thread_ = std::thread([this] { run(); });
}

AlsaOutputStream::~AlsaOutputStream() {
  stop_.store(true);
  thread_.join();
  snd_pcm_drop(pcm_.get());
}

void AlsaOutputStream::run() {
  std::vector<unsigned char> buffer(period_frames_ * config_.channels * bytes_per_sample_);
  while (!stop_.load()) {
    const int ready = snd_pcm_wait(pcm_.get(), kWaitTimeoutMs);
    if (ready < 0) {
      if (!recover(ready, "waiting for")) break;
      continue;
    }
    if (ready == 0) continue;
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
    if (avail < 0) {
      if (!recover(static_cast<int>(avail), "polling")) break;
      continue;
    }
    bool alive = true;
    while (alive && !stop_.load() && avail >= static_cast<snd_pcm_sframes_t>(period_frames_)) {
      alive = write_period(buffer);
      avail -= static_cast<snd_pcm_sframes_t>(period_frames_);
    }
    if (!alive) break;
  }
  // Nothing will ask for samples any more: let the owner of the callback
  // know by releasing it.
  on_data_ = nullptr;
}

bool AlsaOutputStream::write_period(std::vector<unsigned char>& buffer) {
  OutputBuffer request;
  request.data = buffer.data();
  request.samples = period_frames_ * config_.channels;
  request.format = config_.format;
  request.callback_time = Clock::now();
  // Frames already queued ahead of this buffer are heard first.
  snd_pcm_sframes_t delay = 0;
  if (snd_pcm_delay(pcm_.get(), &delay) == 0 && delay >= 0) {
    request.playback_time =
        request.callback_time +
        std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(delay) / config_.sample_rate));
  }
  on_data_(request);

  const unsigned char* data = buffer.data();
  snd_pcm_uframes_t left = period_frames_;
  while (left > 0 && !stop_.load()) {
    const snd_pcm_sframes_t written = snd_pcm_writei(pcm_.get(), data, left);
    if (written == -EAGAIN) {
      snd_pcm_wait(pcm_.get(), kWaitTimeoutMs);
      continue;
    }
    if (written < 0) {
      // After an underrun the rest of this period is dropped; the cue it
      // belonged to plays on from the next one.
      return recover(static_cast<int>(written), "writing to");
    }
    recoveries_in_a_row_ = 0;
    data += static_cast<std::size_t>(written) * config_.channels * bytes_per_sample_;
    left -= static_cast<snd_pcm_uframes_t>(written);
  }
  return true;
}

bool AlsaOutputStream::recover(int err, const char* during) {
  if (err == -EINTR) return true;
  if (++recoveries_in_a_row_ > kMaxRecoveriesInARow) {
    report_failure(
        alsa_error(std::string("audio output keeps failing while ") + during, device_, err));
    return false;
  }
  if (err == -EPIPE) {
    // Underrun: the device ran dry (a busy machine); start over.
    if (int again = snd_pcm_prepare(pcm_.get()); again < 0) {
      report_failure(
          alsa_error("couldn't recover from an underrun on audio output", device_, again));
      return false;
    }
    return true;
  }
  if (err == -ESTRPIPE) {
    // The system suspended the device; wait for it to wake up.
    int resumed = -EAGAIN;
    for (int i = 0; i < kResumeAttempts && resumed == -EAGAIN && !stop_.load(); ++i) {
      resumed = snd_pcm_resume(pcm_.get());
      if (resumed == -EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Devices that cannot resume in place are restarted instead.
    if (resumed < 0) resumed = snd_pcm_prepare(pcm_.get());
    if (resumed < 0) {
      report_failure(alsa_error("couldn't resume audio output", device_, resumed));
      return false;
    }
    return true;
  }
  report_failure(alsa_error(std::string("lost audio output while ") + during, device_, err));
  return false;
}

void AlsaOutputStream::report_failure(const std::string& message) {
  if (on_error_) on_error_(message);
}

}  // namespace deziv
