/*
 * Keeps the newest samples in a ring of two vectors, sound and voiced marks, that share their
 * indexes. Their length is the capacity, so set_capacity has to run before a push computes a slot.
 */
#include "audio/pre_roll.hpp"

#include <algorithm>

namespace deziv {

void PreRoll::push(std::span<const float> samples, bool voiced, std::size_t capacity) {
  set_capacity(capacity);
  // The modulo below would divide by zero.
  if (capacity == 0) return;
  // Only the newest `capacity` samples of a long chunk can stay.
  if (samples.size() > capacity) samples = samples.last(capacity);
  for (float sample : samples) {
    std::size_t at;
    if (size_ < capacity) {
      at = (start_ + size_) % capacity;
      ++size_;
    } else {
      // When full, the oldest gives way: with capacity 3 and start_ 0, the new sample takes slot 0
      // and slot 1 becomes the oldest.
      at = start_;
      start_ = (start_ + 1) % capacity;
    }
    samples_[at] = sample;
    voiced_[at] = voiced;
  }
}

std::size_t PreRoll::take_into(std::vector<float>& out) {
  std::size_t voiced = 0;
  for (std::size_t i = 0; i < size_; ++i) {
    const std::size_t at = (start_ + i) % samples_.size();
    out.push_back(samples_[at]);
    voiced += voiced_[at];
  }
  clear();
  return voiced;
}

void PreRoll::clear() {
  start_ = 0;
  size_ = 0;
}

void PreRoll::set_capacity(std::size_t capacity) {
  if (capacity == samples_.size()) return;
  const std::size_t keep = std::min(size_, capacity);
  std::vector<float> samples(capacity);
  std::vector<std::uint8_t> voiced(capacity);
  for (std::size_t i = 0; i < keep; ++i) {
    // Skips the size_ - keep oldest samples.
    const std::size_t at = (start_ + size_ - keep + i) % samples_.size();
    samples[i] = samples_[at];
    voiced[i] = voiced_[at];
  }
  samples_ = std::move(samples);
  voiced_ = std::move(voiced);
  start_ = 0;
  size_ = keep;
}

}  // namespace deziv
