#pragma once

// The most recent audio that belongs to no phrase, kept while armed so that
// a phrase can start a little before its onset or its key press: soft first
// sounds ("f", "s", "h", "th") stay below the voice threshold, and people
// start speaking as they press.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace deziv {

class PreRoll {
 public:
  // Adds the samples of one chunk, keeping only the newest `capacity`
  // samples in all. `voiced` tells whether the chunk was louder than the
  // voice threshold. A new capacity keeps the newest samples that fit.
  void push(std::span<const float> samples, bool voiced, std::size_t capacity);

  // Keeps at most `capacity` samples from now on, the newest of those held.
  void set_capacity(std::size_t capacity);

  // Appends what is kept, oldest first, to `out` and empties the ring.
  // Returns how many of those samples were voiced.
  std::size_t take_into(std::vector<float>& out);

  void clear();
  std::size_t size() const { return size_; }

 private:
  // Circular: the oldest sample at start_.
  std::vector<float> samples_;
  std::vector<std::uint8_t> voiced_;
  std::size_t start_ = 0;
  std::size_t size_ = 0;
};

}  // namespace deziv
