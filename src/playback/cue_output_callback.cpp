#include "playback/cue_output_callback.hpp"

#include <algorithm>
#include <cstring>

namespace deziv {
namespace {

using std::chrono::duration;
using std::chrono::microseconds;

double latency_us(const OutputBuffer& buffer) {
  if (!buffer.playback_time || *buffer.playback_time < buffer.callback_time) {
    return static_cast<double>(kDefaultLatencyUs);
  }
  return duration<double, std::micro>(*buffer.playback_time - buffer.callback_time).count();
}

// Float to a signed integer: scaled by 2^(bits - 1), truncated toward zero
// and clamped to the type's range. Rendered cues hold no NaN; should one
// appear it plays as silence rather than as whatever the cast makes of it.
std::int16_t to_i16(float x) {
  const float v = std::clamp(x * 32768.0f, -32768.0f, 32767.0f);
  return v == v ? static_cast<std::int16_t>(v) : std::int16_t{0};
}

std::int32_t to_i32(float x) {
  // 2^31 - 1 has no float, so this one is computed in double.
  const double v = std::clamp(static_cast<double>(x) * 2147483648.0, -2147483648.0, 2147483647.0);
  return v == v ? static_cast<std::int32_t>(v) : 0;
}

template <typename T>
void fill(void* data, std::size_t n, T value) {
  std::fill_n(static_cast<T*>(data), n, value);
}

void fill_silence(const OutputBuffer& b) {
  switch (b.format) {
    case SampleFormat::U16:
      fill<std::uint16_t>(b.data, b.samples, 0x8000);
      break;
    case SampleFormat::U32:
      fill<std::uint32_t>(b.data, b.samples, 0x80000000u);
      break;
    case SampleFormat::I16:
      fill<std::int16_t>(b.data, b.samples, 0);
      break;
    case SampleFormat::I32:
      fill<std::int32_t>(b.data, b.samples, 0);
      break;
    case SampleFormat::F32:
      fill<float>(b.data, b.samples, 0.0f);
      break;
    case SampleFormat::F64:
      fill<double>(b.data, b.samples, 0.0);
      break;
    default:
      break;  // never opened: the player refuses these formats
  }
}

void copy_converted(const float* in, std::size_t n, const OutputBuffer& b) {
  switch (b.format) {
    case SampleFormat::F32:
      std::memcpy(b.data, in, n * sizeof(float));
      break;
    case SampleFormat::F64:
      std::copy_n(in, n, static_cast<double*>(b.data));
      break;
    case SampleFormat::I16:
      std::transform(in, in + n, static_cast<std::int16_t*>(b.data), to_i16);
      break;
    case SampleFormat::I32:
      std::transform(in, in + n, static_cast<std::int32_t*>(b.data), to_i32);
      break;
    case SampleFormat::U16:
      std::transform(in, in + n, static_cast<std::uint16_t*>(b.data),
                     [](float x) { return static_cast<std::uint16_t>(to_i16(x) + 32768); });
      break;
    case SampleFormat::U32:
      std::transform(in, in + n, static_cast<std::uint32_t*>(b.data),
                     [](float x) { return static_cast<std::uint32_t>(to_i32(x)) + 0x80000000u; });
      break;
    default:
      break;
  }
}

}  // namespace

CueOutputCallback::CueOutputCallback(SoundReceiver sounds, std::uint32_t sample_rate,
                                     std::uint16_t channels,
                                     std::shared_ptr<std::atomic<std::uint64_t>> drain_estimate_us)
    : sounds_(std::move(sounds)),
      samples_per_second_(static_cast<double>(sample_rate) * channels),
      drain_estimate_us_(std::move(drain_estimate_us)) {}

void CueOutputCallback::operator()(const OutputBuffer& buffer) {
  // The last sample of this buffer is heard after the latency plus the
  // buffer's own length; 20 ms more covers scheduling jitter.
  const double estimate =
      latency_us(buffer) + static_cast<double>(buffer.samples) / samples_per_second_ * 1e6 + 20e3;
  const double clamped =
      std::clamp(estimate, static_cast<double>(kMinDrainUs), static_cast<double>(kMaxDrainUs));
  drain_estimate_us_->store(static_cast<std::uint64_t>(clamped), std::memory_order_relaxed);

  fill_silence(buffer);
  if (!current_) {
    auto next = sounds_.try_recv();
    if (!next) return;
    current_ = std::move(*next);
    position_ = 0;
  }
  const std::size_t n = std::min(buffer.samples, current_->samples.size() - position_);
  copy_converted(current_->samples.data() + position_, n, buffer);
  position_ += n;
  if (position_ == current_->samples.size()) {
    current_->done.store(true, std::memory_order_release);
    current_.reset();
  }
}

}  // namespace deziv
