#include "sound/alsa_pcm_thread.hpp"

#include <cerrno>
#include <chrono>

#include "sound/alsa_sample_format.hpp"

namespace deziv {
namespace {

// How often the thread looks at the stop flag while the device is not
// ready.
constexpr int kWaitTimeoutMs = 50;
// Recoveries without a successful transfer in between before giving up: a
// device that fails on every period is as good as gone.
constexpr int kMaxRecoveriesInARow = 8;
// A resume after suspend may report "try again" while the device wakes up.
constexpr int kResumeAttempts = 50;

Error step_failed(const char* what, const std::string& device, snd_pcm_stream_t direction,
                  int err) {
  return fail(alsa_error(std::string("couldn't ") + what + " on " + alsa_device_noun(direction),
                         device, err));
}

Result<snd_pcm_uframes_t> configure(snd_pcm_t* pcm, const std::string& device,
                                    snd_pcm_stream_t direction, const AlsaStreamSetup& setup) {
  auto failed = [&](const char* what, int err) {
    return step_failed(what, device, direction, err);
  };
  const StreamFormat& format = setup.format;
  snd_pcm_hw_params_t* raw_hw = nullptr;
  if (int err = snd_pcm_hw_params_malloc(&raw_hw); err < 0) {
    return failed("allocate parameters", err);
  }
  AlsaHwParams hw(raw_hw);
  unsigned buffer_time = setup.buffer_time_us;
  unsigned period_time = setup.period_time_us;
  snd_pcm_uframes_t period_frames = 0;
  snd_pcm_uframes_t buffer_frames = 0;
  int err = 0;
  if ((err = snd_pcm_hw_params_any(pcm, hw.get())) < 0) {
    return failed("read the capabilities", err);
  }
  if ((err = snd_pcm_hw_params_set_access(pcm, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) {
    return failed("set interleaved access", err);
  }
  if ((err = snd_pcm_hw_params_set_format(pcm, hw.get(), alsa_format(format.format))) < 0) {
    return failed("set the sample format", err);
  }
  if ((err = snd_pcm_hw_params_set_channels(pcm, hw.get(), format.channels)) < 0) {
    return failed("set the channel count", err);
  }
  if ((err = snd_pcm_hw_params_set_rate(pcm, hw.get(), format.sample_rate, 0)) < 0) {
    return failed("set the sample rate", err);
  }
  if ((err = snd_pcm_hw_params_set_buffer_time_near(pcm, hw.get(), &buffer_time, nullptr)) < 0) {
    return failed("set the buffer time", err);
  }
  if ((err = snd_pcm_hw_params_set_period_time_near(pcm, hw.get(), &period_time, nullptr)) < 0) {
    return failed("set the period time", err);
  }
  if ((err = snd_pcm_hw_params(pcm, hw.get())) < 0) {
    return failed("apply the hardware parameters", err);
  }
  if ((err = snd_pcm_hw_params_get_period_size(hw.get(), &period_frames, nullptr)) < 0 ||
      (err = snd_pcm_hw_params_get_buffer_size(hw.get(), &buffer_frames)) < 0) {
    return failed("read the buffer size", err);
  }
  if (period_frames == 0) return failed("read the buffer size", -EINVAL);

  snd_pcm_sw_params_t* raw_sw = nullptr;
  if ((err = snd_pcm_sw_params_malloc(&raw_sw)) < 0) {
    return failed("allocate parameters", err);
  }
  AlsaSwParams sw(raw_sw);
  // Wake up once per period. Playback starts once the buffer is full of
  // silence; capture is started by hand below.
  if ((err = snd_pcm_sw_params_current(pcm, sw.get())) < 0 ||
      (direction == SND_PCM_STREAM_PLAYBACK &&
       (err = snd_pcm_sw_params_set_start_threshold(
            pcm, sw.get(), buffer_frames - buffer_frames % period_frames)) < 0) ||
      (err = snd_pcm_sw_params_set_avail_min(pcm, sw.get(), period_frames)) < 0 ||
      (err = snd_pcm_sw_params(pcm, sw.get())) < 0) {
    return failed("apply the software parameters", err);
  }
  if ((err = snd_pcm_prepare(pcm)) < 0) return failed("prepare", err);
  if (direction == SND_PCM_STREAM_CAPTURE && (err = snd_pcm_start(pcm)) < 0) {
    return failed("start recording", err);
  }
  return period_frames;
}

}  // namespace

Result<std::unique_ptr<AlsaPcmThread>> AlsaPcmThread::open(const std::string& device,
                                                           snd_pcm_stream_t direction,
                                                           const AlsaStreamSetup& setup,
                                                           PeriodCallback on_period,
                                                           FailureCallback on_failure) {
  auto pcm = open_alsa_pcm(device, direction);
  if (!pcm) return Error{pcm.error()};
  auto period = configure(pcm.value().get(), device, direction, setup);
  if (!period) return Error{period.error()};
  return std::unique_ptr<AlsaPcmThread>(
      new AlsaPcmThread(std::move(pcm).value(), device, direction, setup.format, period.value(),
                        std::move(on_period), std::move(on_failure)));
}

AlsaPcmThread::AlsaPcmThread(AlsaPcm pcm, std::string device, snd_pcm_stream_t direction,
                             const StreamFormat& format, snd_pcm_uframes_t period_frames,
                             PeriodCallback on_period, FailureCallback on_failure)
    : pcm_(std::move(pcm)),
      device_(std::move(device)),
      direction_(direction),
      noun_(alsa_device_noun(direction)),
      period_frames_(period_frames),
      samples_per_period_(period_frames * format.channels),
      bytes_per_frame_(format.channels * sample_format_bytes(format.format)),
      period_(period_frames * bytes_per_frame_),
      on_period_(std::move(on_period)),
      on_failure_(std::move(on_failure)) {
  thread_ = std::thread([this] { run(); });
}

AlsaPcmThread::~AlsaPcmThread() {
  stop_.store(true);
  thread_.join();
  snd_pcm_drop(pcm_.get());
}

void AlsaPcmThread::run() {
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
      alive = transfer_period();
      avail -= static_cast<snd_pcm_sframes_t>(period_frames_);
    }
    if (!alive) break;
  }
  // Nothing more will move: let the owner of the callbacks know by
  // releasing them.
  on_period_ = nullptr;
  on_failure_ = nullptr;
}

bool AlsaPcmThread::transfer_period() {
  const bool playback = direction_ == SND_PCM_STREAM_PLAYBACK;
  if (playback) on_period_(pcm_.get(), period_.data(), samples_per_period_);
  unsigned char* data = period_.data();
  snd_pcm_uframes_t frames = period_frames_;
  while (frames > 0 && !stop_.load()) {
    const snd_pcm_sframes_t moved = transfer_frames(data, frames);
    if (moved < 0) {
      if (!recover(static_cast<int>(moved), playback ? "writing to" : "reading from")) {
        return false;
      }
      // After an underrun the device starts over with the frames not yet
      // written: every sample handed out is heard, the end of a cue too.
      // After an overrun a part-recorded period is not delivered: the sound
      // around the gap is lost already.
      if (playback) continue;
      return true;
    }
    data += static_cast<std::size_t>(moved) * bytes_per_frame_;
    frames -= static_cast<snd_pcm_uframes_t>(moved);
  }
  if (!playback && !stop_.load()) on_period_(pcm_.get(), period_.data(), samples_per_period_);
  return true;
}

snd_pcm_sframes_t AlsaPcmThread::transfer_frames(unsigned char* data, snd_pcm_uframes_t frames) {
  for (;;) {
    const snd_pcm_sframes_t moved = direction_ == SND_PCM_STREAM_PLAYBACK
                                        ? snd_pcm_writei(pcm_.get(), data, frames)
                                        : snd_pcm_readi(pcm_.get(), data, frames);
    if (moved == -EAGAIN && !stop_.load()) {
      snd_pcm_wait(pcm_.get(), kWaitTimeoutMs);
      continue;
    }
    if (moved > 0) recoveries_in_a_row_ = 0;
    return moved == -EAGAIN ? 0 : moved;
  }
}

bool AlsaPcmThread::recover(int err, const std::string& during) {
  if (err == -EINTR) return true;
  if (++recoveries_in_a_row_ > kMaxRecoveriesInARow) {
    report_failure(alsa_error(noun_ + " keeps failing while " + during, device_, err));
    return false;
  }
  const bool capture = direction_ == SND_PCM_STREAM_CAPTURE;
  if (err == -EPIPE) {
    // An xrun: the device ran dry (playback) or over (capture) because the
    // machine was busy; start over.
    if (int again = restart(); again < 0) {
      report_failure(alsa_error(std::string("couldn't recover from an ") +
                                    (capture ? "overrun" : "underrun") + " on " + noun_,
                                device_, again));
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
    if (resumed < 0) resumed = restart();
    if (resumed < 0) {
      report_failure(alsa_error("couldn't resume " + noun_, device_, resumed));
      return false;
    }
    return true;
  }
  report_failure(alsa_error("lost " + noun_ + " while " + during, device_, err));
  return false;
}

int AlsaPcmThread::restart() {
  int err = snd_pcm_prepare(pcm_.get());
  // A prepared capture stream records nothing until it is started.
  if (err == 0 && direction_ == SND_PCM_STREAM_CAPTURE) err = snd_pcm_start(pcm_.get());
  return err;
}

void AlsaPcmThread::report_failure(const std::string& message) {
  if (on_failure_) on_failure_(message);
}

}  // namespace deziv
